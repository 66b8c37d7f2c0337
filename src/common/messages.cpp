/*
 * Holds every message text of the system. The built-in texts come in enum order from messages.def,
 * and a runtime table under a mutex overrides them position by position. Text returns the override
 * when one is set and the built-in text otherwise. Message passes that result to FormatText, which
 * fills %s, %d and %u in order.
 */
#include "common/messages.h"

#include <array>
#include <mutex>

namespace pellmar {
namespace {

// The end marker expands to nothing here. In the enum it adds no value either, since
// ReplaceableResume_ steps back one, so indices and enum values stay aligned.
constexpr std::array<const char*, static_cast<std::size_t>(Msg::Count_)> kBuiltin = {
#define PELLMAR_MSG(id, text) text,
#define PELLMAR_MSG_REPLACEABLE_END()
#include "common/messages.def"
#undef PELLMAR_MSG
#undef PELLMAR_MSG_REPLACEABLE_END
};

constexpr std::size_t kMessageCount = static_cast<std::size_t>(Msg::Count_);

struct Table {
    std::mutex mutex;
    std::array<std::string, kMessageCount> texts;
    std::array<bool, kMessageCount> replaced{};
};

// A function-local static, built on first use with thread-safe initialisation.
Table& table() {
    static Table t;
    return t;
}

}  // namespace

const char* BuiltinText(Msg id) {
    return kBuiltin[static_cast<std::size_t>(id)];
}

std::string Text(Msg id) {
    auto index = static_cast<std::size_t>(id);
    Table& t = table();
    std::lock_guard lock(t.mutex);
    // A copy is returned while the lock is held, so a concurrent ReplaceText cannot change it
    // during the read.
    return t.replaced[index] ? t.texts[index] : kBuiltin[index];
}

void ReplaceText(std::size_t position, std::string text) {
    if (position >= kMessageCount)
        return;
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.texts[position] = std::move(text);
    t.replaced[position] = true;
}

void ResetTexts() {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.replaced.fill(false);
    for (auto& s : t.texts)
        s.clear();
}

// An unknown "%x" and a trailing "%" are kept as written, a missing argument gives nothing, and
// extra arguments are ignored. Example: "%s of %d%%" with {"3", "5"} gives "3 of 5%".
std::string FormatText(const std::string& format, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(format.size() + 32);
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c == '%' && i + 1 < format.size()) {
            char k = format[i + 1];
            if (k == '%') {
                out += '%';
                ++i;
                continue;
            }
            if (k == 's' || k == 'd' || k == 'u') {
                if (next < args.size())
                    out += args[next];
                ++next;
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string Message(Msg id, const std::vector<std::string>& args) {
    return FormatText(Text(id), args);
}

}  // namespace pellmar
