/*
 * Writes or removes the desktop autostart entry of the program. AutostartFilePath finds the config
 * folder through ConfigHome. SetAutoStart first checks that every value is UTF-8. It then builds
 * the Exec line from DesktopExecArgument, which quotes an argument by the Exec rules, doubles
 * percent signs and applies EscapeValue's string escapes last, and writes the whole entry in one
 * atomic write. The layer order matters: a reader undoes the value escapes first and the Exec
 * quoting second.
 */
#include "shell/autostart.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "common/app_paths.h"
#include "common/encoding.h"
#include "common/errors.h"
#include "common/files.h"
#include "common/messages.h"

namespace pellmar {

namespace {

// Order of preference: an absolute XDG_CONFIG_HOME, then $HOME/.config, then the password
// database's home. A relative XDG_CONFIG_HOME such as "cfg" is ignored.
std::string ConfigHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = std::getenv("HOME");
    if (home && *home)
        return JoinPath(home, ".config");
    // If this 16 KiB buffer is too small for the entry, getpwuid_r returns nonzero, and the
    // function falls through to the throw.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_dir && *found->pw_dir)
        return JoinPath(found->pw_dir, ".config");
    throw Error(Text(Msg::AutostartNoConfigFolder));
}

// Characters that make the Desktop Entry format require a quoted argument.
bool NeedsQuotes(std::string_view argument) {
    // Quoting an empty argument writes it as "", so it still counts as an argument.
    if (argument.empty())
        return true;
    for (unsigned char c : argument)
        if (c < 0x20 || c == 0x7F || std::strchr(" \"'\\><~|&;$*?#()`", c))
            return true;
    return false;
}

// The escapes of a string value, applied after the Exec quoting: a reader
// undoes them first.
std::string EscapeValue(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case ' ':
                // Blanks at either end would be taken for padding around "=".
                out += i == 0 || i + 1 == value.size() ? "\\s" : " ";
                break;
            default:
                out += c;
        }
    }
    return out;
}

void CheckUtf8(const std::string& file, const std::string& value) {
    if (!IsValidUtf8(value))
        throw InputError(Message(Msg::AutostartNotUtf8, {file, Cp1250ToUtf8(value)}));
}

// One argument of the Exec line.
std::string DesktopExecArgument(const std::string& argument) {
    std::string quoted;
    if (NeedsQuotes(argument)) {
        quoted += '"';
        for (char c : argument) {
            // Inside the quotes these four characters get a backslash. For example, a\b becomes
            // "a\\b", and EscapeValue later doubles each backslash again, giving "a\\\\b" in the
            // file.
            if (c == '"' || c == '`' || c == '$' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        quoted += '"';
    } else {
        quoted = argument;
    }
    // A literal percent sign is written twice, quoted or not: field codes
    // such as %f are expanded before the line is split.
    std::string out;
    for (char c : quoted) {
        out += c;
        // For example, 50% becomes 50%%.
        if (c == '%')
            out += '%';
    }
    return EscapeValue(out);
}

}  // namespace

std::string AutostartFilePath() {
    return JoinPath(JoinPath(ConfigHome(), "autostart"), "pellmar.desktop");
}

bool AutostartExists() {
    return FileExists(AutostartFilePath());
}

void SetAutoStart(const std::string& name, const std::string& programPath,
                  const std::string& firstArg, bool remove) {
    const std::string path = AutostartFilePath();
    if (remove) {
        // A file that is already missing counts as removed; any other unlink failure throws with
        // the system's reason.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            throw Error(Message(Msg::AutostartCannotRemove, {path, std::strerror(errno)}));
        return;
    }
    // All three values are checked before anything is built or written, so a bad value leaves the
    // old entry untouched.
    for (const std::string* value : {&name, &programPath, &firstArg})
        CheckUtf8(path, *value);

    std::string exec = DesktopExecArgument(programPath);
    std::string title = name;
    // A non-empty firstArg both extends the command and distinguishes the entry's Name.
    if (!firstArg.empty()) {
        exec += ' ' + DesktopExecArgument(firstArg);
        title += " - " + firstArg;
    }
    std::string entry = "[Desktop Entry]\nType=Application\n";
    entry += "Name=" + EscapeValue(title) + "\n";
    entry += "Exec=" + exec + "\n";
    entry += "Icon=pellmar\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    try {
        ForceDirectories(FolderOf(path));
        WriteFileAtomic(path, entry);
    } catch (const Error& e) {
        throw Error(Message(Msg::AutostartCannotWrite, {path, e.what()}));
    }
}

void SetStartWithDesktop(bool on, const std::string& title, const std::string& firstArg) {
    SetAutoStart(title, ExecutablePath(), firstArg, !on);
}

}  // namespace pellmar
