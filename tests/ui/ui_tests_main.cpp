// Runs the registered window tests on the offscreen platform.
#include <QApplication>
#include <QtTest>
#include <cstdio>

#include "ui_test_registry.h"

namespace pellmar::uitest {
std::vector<Registered>& Registry() {
    static std::vector<Registered> all;
    return all;
}
}  // namespace pellmar::uitest

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString only = argc > 1 && argv[1][0] != '-' ? QString::fromLocal8Bit(argv[1]) : QString();
    // QTest reads the remaining arguments (-v2, function names).
    QStringList rest;
    rest << QString::fromLocal8Bit(argv[0]);
    for (int i = only.isEmpty() ? 1 : 2; i < argc; ++i)
        rest << QString::fromLocal8Bit(argv[i]);
    int failed = 0, ran = 0;
    for (const auto& entry : pellmar::uitest::Registry()) {
        if (!only.isEmpty() && only != QString::fromStdString(entry.name))
            continue;
        auto test = entry.make();
        failed += QTest::qExec(test.get(), rest);
        ++ran;
    }
    if (ran == 0) {
        std::fprintf(stderr, "no test class named %s\n", qPrintable(only));
        return 2;
    }
    return failed == 0 ? 0 : 1;
}
