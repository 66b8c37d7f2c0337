// The language the desktop program starts with: the one pellmar.ini names,
// the locale's on a first start, and one notice over the built-in texts when
// the language cannot be applied, without holding up start-up.

#include <QComboBox>
#include <QLabel>
#include <QtTest>
#include <cstdlib>
#include <functional>
#include <optional>

#include "common/messages.h"
#include "i18n/ini_file.h"
#include "ui/main/settings_dialog.h"
#include "ui/translation/language_texts.h"
#include "ui_fixture.h"
#include "ui_test_registry.h"

using namespace pellmar;
using namespace pellmar::uitest;

namespace {

// Section order fixes the Lang index: Magyar is 0 and English is 1, which is why Lang=1 gives
// English texts and a Hungarian locale is written as 0. Both sections name msg.lng, and
// WriteLanguages puts one copy in each language's folder.
const std::string kTwoLanguages =
    "[Magyar]\r\nLangShort=hu\r\nResFile=msg.lng\r\n\r\n"
    "[English]\r\nLangShort=en\r\nResFile=msg.lng\r\n";

// Each line is "@M<i>=<tag> <i>" for i from 0 to count-1. For example, tag "en" and i 13 give
// "@M13=en 13", which is the text the tests expect for Msg::Running. A count below
// kReplaceableMessageCount makes the short file of the broken case.
std::string ResourceFile(const std::string& tag, std::size_t count = kReplaceableMessageCount) {
    std::string file;
    for (std::size_t i = 0; i < count; ++i)
        file += "@M" + std::to_string(i) + "=" + tag + " " + std::to_string(i) + "\r\n";
    return file;
}

// Both languages with complete message files and a property file naming
// the settings dialog's language label.
void WriteLanguages(TempHome& home) {
    home.Write("languages/Lang.ini", kTwoLanguages);
    for (const char* lang : {"hu", "en"}) {
        const std::string folder = std::string("languages/") + lang;
        home.Write(folder + "/msg.lng", ResourceFile(lang));
        home.Write(folder + "/Components.ini",
                   std::string("[TFSettings]\r\nLabel1 = ") +
                       (std::string(lang) == "en" ? "Language:" : "Nyelv:") +
                       "\xC2\xA6?\xC2\xA6?\xC2\xA6?\xC2\xA6?\xC2\xA6?\xC2\xA6?\xC2\xA6\r\n");
    }
}

// Sets the locale variables for one start and puts them back afterwards.
class Locale {
  public:
    // LC_ALL and LC_MESSAGES are cleared as well as LANG because either of them takes precedence
    // over LANG in POSIX locale lookup. Only LANG is then set. A nullopt records a variable that
    // was unset, as distinct from one that was set but empty.
    explicit Locale(const char* lang) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(name);
        }
        ::setenv("LANG", lang, 1);
    }
    // Puts back each saved variable and unsets those that had no value, so the locale of one loop
    // round does not reach the next round or the next test.
    ~Locale() {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

class LanguageStartTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs after each test so that texts loaded by one program start do not carry over into the
    // next test.
    void cleanup() { ResetTexts(); }

    void theConfiguredLanguageSpeaksWithoutANotice() {
        TempHome home;
        WriteLanguages(home);
        home.Write("pellmar.ini", "[Data]\r\nLang=1\r\n");
        // The notice counter keeps counting across program starts in the process, so the test
        // compares against the value taken just before this start.
        const int notices = ui::LanguageNoticeCount();
        SteeredRunner runner;
        Program program(home, &runner);
        QVERIFY(program.started);
        QCOMPARE(ui::LanguageNoticeCount(), notices);
        QCOMPARE(Text(Msg::Running), std::string("en 13"));
        QCOMPARE(program.app->Settings()->Label1->text(), QString("Language:"));
    }

    // Each case breaks the language differently: an index past the two sections, a deleted message
    // file, or a file with only 3 entries. Each must still start, add exactly one notice, and name
    // its cause in the notice text.
    void aBrokenLanguageIsOneNoticeOverTheBuiltInTexts() {
        struct Case {
            const char* name;
            const char* setting;
            std::function<void(TempHome&)> breakIt;
            const char* said;
        } cases[] = {
            {"setting outside the list", "Lang=5", [](TempHome&) {}, "Lang=5"},
            {"missing message file", "Lang=1",
             [](TempHome& h) {
                 QFile::remove(QString::fromStdString(h.File("languages/en/msg.lng")));
             },
             "does not exist"},
            {"short message file", "Lang=1",
             [](TempHome& h) { h.Write("languages/en/msg.lng", ResourceFile("en", 3)); },
             "holds 3 of"},
        };
        for (const auto& c : cases) {
            TempHome home;
            WriteLanguages(home);
            c.breakIt(home);
            home.Write("pellmar.ini", std::string("[Data]\r\n") + c.setting + "\r\n");
            const int notices = ui::LanguageNoticeCount();
            SteeredRunner runner;
            Program program(home, &runner);
            QVERIFY2(program.started, c.name);
            QVERIFY2(ui::LanguageNoticeCount() == notices + 1, c.name);
            QVERIFY2(ui::LastLanguageNotice().contains(c.said),
                     qPrintable(ui::LastLanguageNotice()));
            // Built-in texts where the language gives none; never blank ones.
            QCOMPARE(Text(Msg::Running), std::string(BuiltinText(Msg::Running)));
            // The loop starts at 3 and skips entries 0 to 2, which the short case's file does
            // supply, so one check fits all three cases.
            for (std::size_t i = 3; i < kReplaceableMessageCount; ++i)
                QCOMPARE(Text(static_cast<Msg>(i)), std::string(BuiltinText(static_cast<Msg>(i))));
            // Resets the texts inside the loop so each case starts from the built-in texts rather
            // than the previous case's.
            ResetTexts();
        }
    }

    // No pellmar.ini is written, so this is a first start. en_US maps to index 1 and hu_HU to
    // index 0. The chosen index must appear in the [Data] Lang key, in the settings combo box and
    // in the loaded texts.
    void aFirstStartTakesTheLocalesLanguageAndWritesIt() {
        for (const auto& [locale, index] :
             {std::pair{"en_US.UTF-8", 1}, std::pair{"hu_HU.UTF-8", 0}}) {
            TempHome home;
            WriteLanguages(home);
            // Declared before Program so the locale is in place during start-up. It is restored
            // when the round ends.
            Locale set(locale);
            SteeredRunner runner;
            Program program(home, &runner);
            QVERIFY(program.started);
            QCOMPARE(IniFile::Load(home.File("pellmar.ini")).ReadString("Data", "Lang"),
                     std::to_string(index));
            QCOMPARE(program.app->Settings()->CBLng->currentIndex(), index);
            QCOMPARE(Text(Msg::Running), (index == 1 ? "en 13" : "hu 13"));
            ResetTexts();
        }
    }
};

PELLMAR_UI_TEST(LanguageStartTest)
#include "language_start_test.moc"
