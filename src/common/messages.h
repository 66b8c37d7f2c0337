#pragma once
// Lookup of the system's texts. A language may replace the replaceable
// block at run time; every later lookup returns the replacement.

#include <cstddef>
#include <string>
#include <vector>

namespace pellmar {

enum class Msg {
#define PELLMAR_MSG(id, text) id,
#define PELLMAR_MSG_REPLACEABLE_END() ReplaceableEnd_, ReplaceableResume_ = ReplaceableEnd_ - 1,
#include "common/messages.def"
#undef PELLMAR_MSG
#undef PELLMAR_MSG_REPLACEABLE_END
    Count_
};

// Number of messages a language's resource file replaces, by position.
constexpr std::size_t kReplaceableMessageCount = static_cast<std::size_t>(Msg::ReplaceableEnd_);

// The current text of a message (thread-safe).
std::string Text(Msg id);

// The built-in text, ignoring any replacement.
const char* BuiltinText(Msg id);

// Replaces the text of the message at a position (0-based) of the table. A
// language's resource file gives the replaceable block by position and the
// later messages by name. Positions beyond the table are ignored.
void ReplaceText(std::size_t position, std::string text);

// Restores every built-in text (tests).
void ResetTexts();

// Formats a text in the style of the system's messages: each %s, %d or %u
// takes the next argument; "%%" is one percent sign.
std::string FormatText(const std::string& format, const std::vector<std::string>& args);

// Text(id) formatted with args.
std::string Message(Msg id, const std::vector<std::string>& args = {});

}  // namespace pellmar
