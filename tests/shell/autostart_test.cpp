/*
 * Checks the XDG autostart entry: where AutostartFilePath puts it, what SetAutoStart writes or
 * removes, and how SetStartWithDesktop names the running program. Each test points XDG_CONFIG_HOME
 * into a temporary folder through ScopedEnv, so the entry is written there and the environment is
 * put back afterwards. ValueOf and ExecArguments read the written entry back by the Desktop Entry
 * rules. This lets the quoting cases check that any program path and argument survive the round
 * trip, beyond a few fixed texts. The failure cases expect the entry's path in the error and
 * nothing left written.
 */
#include "shell/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/app_paths.h"
#include "common/errors.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;

const std::string kTitle = "Pellmar backup & restore";

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    // Keeps the previous value, if any, so the destructor can restore it, or unset a variable that
    // did not exist before. A null value unsets the variable for the object's lifetime.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // literal.
    const char* name_;
    std::optional<std::string> old_;
};

// The value of a key of the entry, with the string escapes undone as a
// Desktop Entry reader does.
std::string ValueOf(const std::string& entry, const std::string& key) {
    std::istringstream in(entry);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key + "=", 0) != 0)
            continue;
        std::string raw = line.substr(key.size() + 1), value;
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // A backslash at the very end has nothing to escape and is kept as it is.
            if (raw[i] != '\\' || i + 1 == raw.size()) {
                value += raw[i];
                continue;
            }
            switch (raw[++i]) {
                case 's':
                    value += ' ';
                    break;
                case 'n':
                    value += '\n';
                    break;
                case 't':
                    value += '\t';
                    break;
                case 'r':
                    value += '\r';
                    break;
                case '\\':
                    value += '\\';
                    break;
                default:
                    ADD_FAILURE() << "unknown escape in " << line;
            }
        }
        return value;
    }
    // Failing the test and still returning empty text lets the caller's own comparison report too.
    ADD_FAILURE() << "no " << key << " in " << entry;
    return {};
}

// The argument vector of an Exec value by the Desktop Entry rules: quoted
// arguments with \" \` \$ \\ escapes, "%%" a percent sign, no field codes,
// reserved characters only inside quotes.
std::vector<std::string> ExecArguments(const std::string& exec) {
    // The characters that may appear in an Exec argument only inside quotes.
    const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false, quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        // Percent is checked before quoting because "%%" is a literal percent both inside and
        // outside quotes, and any other %x would be a field code.
        if (c == '%') {
            EXPECT_TRUE(i + 1 < exec.size() && exec[i + 1] == '%') << "field code in " << exec;
            current += '%';
            ++i;
            inArgument = true;
        } else if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\') {
                // Inside quotes, only ", `, $ and backslash may follow a backslash, and that next
                // character is taken literally.
                EXPECT_TRUE(i + 1 < exec.size() &&
                            std::string("\"`$\\").find(exec[i + 1]) != std::string::npos)
                    << exec;
                current += exec[++i];
            } else {
                EXPECT_FALSE(c == '`' || c == '$') << "unescaped in quotes: " << exec;
                current += c;
            }
        } else if (c == ' ') {
            if (inArgument)
                args.push_back(current);
            current.clear();
            inArgument = false;
        } else if (c == '"') {
            // The quote both opens quoting and starts an argument, so "" yields an empty argument.
            quoted = inArgument = true;
        } else {
            EXPECT_EQ(reserved.find(c), std::string::npos) << "unquoted reserved in " << exec;
            current += c;
            inArgument = true;
        }
    }
    EXPECT_FALSE(quoted) << exec;
    // The last argument has no blank after it to push it.
    if (inArgument)
        args.push_back(current);
    return args;
}

class Autostart : public ::testing::Test {
  protected:
    TempDir dir;
    // Points the entry at the temporary folder before any test body runs, so the user's own
    // autostart folder is never touched.
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").c_str()};
    const std::string file = dir / "config/autostart/pellmar.desktop";
};

TEST_F(Autostart, FileFollowsTheXdgConfigRule) {
    // HOME serves the fallback cases, where a relative, empty or unset XDG_CONFIG_HOME is ignored
    // and HOME/.config is used instead. A trailing slash on a usable value is dropped.
    ScopedEnv home("HOME", (dir / "home").c_str());
    struct Case {
        const char* xdg;  // nullptr: unset
        std::string expected;
    } cases[] = {
        {"/etc/xdg-user", "/etc/xdg-user/autostart/pellmar.desktop"},
        {"/etc/xdg-user/", "/etc/xdg-user/autostart/pellmar.desktop"},
        {"relative/config", dir / "home/.config/autostart/pellmar.desktop"},
        {"", dir / "home/.config/autostart/pellmar.desktop"},
        {nullptr, dir / "home/.config/autostart/pellmar.desktop"},
    };
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(AutostartFilePath(), c.expected) << (c.xdg ? c.xdg : "unset");
    }
}

TEST_F(Autostart, WritesADesktopEntryAndRemovesIt) {
    EXPECT_FALSE(AutostartExists());
    SetAutoStart(kTitle, "/usr/local/bin/pellmar", "", false);
    EXPECT_TRUE(AutostartExists());
    EXPECT_EQ(ReadFile(file),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Pellmar backup & restore\n"
              "Exec=/usr/local/bin/pellmar\n"
              "Icon=pellmar\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    // Nothing but the entry is left in the folder (no temporary files).
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(file).parent_path()), {}), 1);

    // With an argument: the longer name, the argument on the Exec line; the
    // removal still finds the entry, whatever name it was written with.
    SetAutoStart(kTitle, "/usr/local/bin/pellmar", "--hidden", false);
    const std::string entry = ReadFile(file);
    // The argument is appended to the name after " - ".
    EXPECT_EQ(ValueOf(entry, "Name"), kTitle + " - --hidden");
    EXPECT_EQ(ValueOf(entry, "Exec"), "/usr/local/bin/pellmar --hidden");
    // The last parameter true removes the entry, which was written with an argument and is removed
    // without one.
    SetAutoStart(kTitle, "/usr/local/bin/pellmar", "", true);
    EXPECT_FALSE(AutostartExists());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_NO_THROW(SetAutoStart(kTitle, "/usr/local/bin/pellmar", "", true));  // already gone
}

TEST_F(Autostart, QuotesTheExecLineAsTheDesktopEntryFormatRequires) {
    struct Case {
        std::string program, argument;
        std::string exec;  // as it stands in the file
    } cases[] = {
        {"/opt/My Apps/pellmar", "", R"("/opt/My Apps/pellmar")"},
        {"/opt/a\"b$c`d/pellmar", "", R"("/opt/a\\"b\\$c\\`d/pellmar")"},
        {"/opt/back\\slash/pellmar", "", R"("/opt/back\\\\slash/pellmar")"},
        {"/opt/100%/pellmar", "50%", "/opt/100%%/pellmar 50%%"},
        {"/opt/it's/pellmar", "two words", R"("/opt/it's/pellmar" "two words")"},
        {"/opt/ő/pellmar", "a=b,c", "/opt/ő/pellmar a=b,c"},
    };
    // The expected texts are as stored, with the string escape on top. Inside quotes, " $ ` become
    // \" \$ \`, and then each backslash is doubled, so one literal backslash ends up as four. %
    // becomes %% and needs no quotes, a blank or an apostrophe forces quotes, and non-ASCII, "="
    // and "," pass unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        SetAutoStart(kTitle, c.program, c.argument, false);
        const std::string entry = ReadFile(file);
        EXPECT_NE(entry.find("\nExec=" + c.exec + "\n"), std::string::npos) << entry;
    }

    // Whatever the bytes, a reader gets the program path and the argument back.
    const std::string odd[] = {
        "/opt/all \"'\\><~|&;$*?#()` of them",
        "/opt/tab\there/line\nbreak/cr\rend",
        "/opt/%f %%u/pellmar",
        " /opt/leading and trailing blanks ",
        "/opt/x\\\"y\\$z",
    };
    // Each odd path is tried with no argument, with itself as the argument and with a lone
    // backslash. The parsed Exec line must give back the same strings every time.
    for (const auto& program : odd) {
        SCOPED_TRACE(program);
        for (const std::string& argument : {std::string(), program, std::string("\\")}) {
            SetAutoStart(kTitle, program, argument, false);
            const std::string entry = ReadFile(file);
            std::vector<std::string> expected = {program};
            if (!argument.empty())
                expected.push_back(argument);
            EXPECT_EQ(ExecArguments(ValueOf(entry, "Exec")), expected) << entry;
            EXPECT_EQ(ValueOf(entry, "Name"),
                      argument.empty() ? kTitle : kTitle + " - " + argument);
        }
    }
}

// The settings' switch names this program.
TEST_F(Autostart, TheSettingsSwitchWritesThisProgramsEntryAndRemovesIt) {
    SetStartWithDesktop(true, kTitle, "--hidden");
    const std::string entry = ReadFile(file);
    // The program is the path that ExecutablePath reports for the running test binary.
    EXPECT_EQ(ExecArguments(ValueOf(entry, "Exec")),
              (std::vector<std::string>{ExecutablePath(), "--hidden"}));
    SetStartWithDesktop(false, kTitle, "");
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(Autostart, FailuresNameTheFile) {
    // A folder where the entry should be: neither written nor removed, even
    // by root, and left as it was.
    fs::create_directories(file + "/inside");
    // Writing and removing must both fail on the folder, and the error must name the entry path.
    for (bool remove : {false, true}) {
        try {
            SetAutoStart(kTitle, "/usr/bin/pellmar", "", remove);
            ADD_FAILURE() << "no error, remove=" << remove;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
        }
    }
    EXPECT_TRUE(fs::is_directory(file + "/inside"));

    // The autostart folder cannot be created below a plain file.
    ScopedEnv config("XDG_CONFIG_HOME", dir.Write("plain", "x").c_str());
    try {
        SetAutoStart(kTitle, "/usr/bin/pellmar", "", false);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        // The error names the entry path below the plain file that blocks the autostart folder.
        EXPECT_NE(std::string(e.what()).find(dir / "plain/autostart/pellmar.desktop"),
                  std::string::npos)
            << e.what();
    }

    // A desktop entry is UTF-8 text: a program path that is not is refused
    // before anything is written.
    ScopedEnv fresh("XDG_CONFIG_HOME", (dir / "fresh").c_str());
    // Both are refused with InputError before writing, so AutostartExists stays false under the
    // fresh config folder.
    EXPECT_THROW(SetAutoStart(kTitle, "/opt/\xE9t\xE9/pellmar", "", false), InputError);
    EXPECT_THROW(SetAutoStart(kTitle, "/usr/bin/pellmar", "\xFF", false), InputError);
    EXPECT_FALSE(AutostartExists());
}

}  // namespace
}  // namespace pellmar
