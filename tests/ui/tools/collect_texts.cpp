// Adds every window's controls that a language's property file lacks, with
// the texts the program is built with, so a translator finds each caption,
// hint and shortcut to translate. Entries already in a file are kept, so it
// can run again whenever windows or controls are added.
//
//   ui_collect_texts COMPONENTS.INI...

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "common/errors.h"
#include "ui/program/splash.h"
#include "ui/program/startup.h"
#include "ui/translation/language_texts.h"
#include "ui/translation/prop_loader.h"
#include "ui/widgets/base_windows.h"

using namespace pellmar::ui;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_collect_texts COMPONENTS.INI...\n");
        return 2;
    }
    // A home of its own: no settings, no sessions, no language applied.
    QTemporaryDir home;
    StartupOptions options;
    options.home = home.path().toStdString();
    TFBevezeto::SetPauseMs(0);
    Application program(options);
    if (!program.Start())
        return 1;
    // The built-in texts, whatever language start-up found.
    ApplyPropertyFileToAll(std::string());

    for (int i = 1; i < argc; ++i) {
        TCompPropLoader loader;
        loader.ComponentIniFile = argv[i];
        try {
            for (TFInh_SaveForm* window : TFInh_SaveForm::All()) {
                loader.IniFileSection = ClassNameOf(window).toStdString();
                loader.SaveProperties(window, {}, false);
            }
        } catch (const pellmar::Error& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        std::printf("%s\n", argv[i]);
    }
    return 0;
}
