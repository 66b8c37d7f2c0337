/*
 * Wraps hint text by inserting CR LF after runs of "." or ":" once a line grows past the column
 * limit. Existing CR LF pairs are honoured and quoted text is never broken. BuildHintText wraps
 * only the part before "|", and RemoveLineBreaks strips the breaks again for writing.
 */
#include "i18n/hint_wrap.h"

#include "common/text.h"

namespace pellmar {
namespace {

bool IsBreakChar(char c) {
    return c == '.' || c == ':';
}

bool IsQuote(char c) {
    return c == '\'' || c == '"';
}

// UTF-8 continuation bytes do not start a column.
bool StartsColumn(char c) {
    // Bytes of the form 10xxxxxx are UTF-8 continuation bytes, so a multi-byte character counts as
    // one column.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

bool IsCrLfAt(std::string_view s, std::size_t i) {
    return i + 1 < s.size() && s[i] == '\r' && s[i + 1] == '\n';
}

std::size_t ColumnsOf(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        n += StartsColumn(c) ? 1 : 0;
    return n;
}

}  // namespace

std::string WrapHintText(std::string_view text, std::size_t columns) {
    constexpr std::size_t kNone = std::string_view::npos;
    std::string out;
    out.reserve(text.size() + text.size() / columns * 2 + 2);
    std::size_t lineStart = 0;
    std::size_t breakAt = kNone;  // index of the last break character of the line
    std::size_t column = 0;       // columns of text[lineStart, i)
    char quote = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        // Inside quotes a CR LF does not start a fresh line; it is copied as ordinary text.
        if (quote == 0 && IsCrLfAt(text, i)) {
            // An existing line break starts a fresh line.
            i += 2;
            out.append(text.substr(lineStart, i - lineStart));
            lineStart = i;
            breakAt = kNone;
            column = 0;
            continue;
        }
        if (quote == 0 && IsBreakChar(c))
            breakAt = i;
        else if (IsQuote(c) && (quote == 0 || quote == c))
            quote = quote == 0 ? c : 0;
        if (StartsColumn(c))
            ++column;
        ++i;
        // A break character that opens the line gives no break: it would
        // leave a line of nothing but that character.
        if (quote == 0 && column > columns && breakAt != kNone && breakAt > lineStart) {
            std::size_t end = breakAt + 1;
            while (end < text.size() && IsBreakChar(text[end]))
                ++end;
            out.append(text.substr(lineStart, end - lineStart));
            // No CR LF is added at the very end of the text or before an existing CR LF, so no
            // empty line or doubled break appears.
            if (end < text.size() && !IsCrLfAt(text, end))
                out += "\r\n";
            lineStart = end;
            // When the run of break characters reaches past i, scanning jumps to its end so they
            // are not counted again. column is then recounted for the characters already read past
            // the break: the "c" in the example above leaves it at 1.
            if (i < end)
                i = end;
            column = ColumnsOf(text.substr(lineStart, i - lineStart));
            breakAt = kNone;
        }
    }
    out.append(text.substr(lineStart));
    return out;
}

std::string BuildHintText(std::string_view field) {
    auto bar = field.find('|');
    if (bar == std::string_view::npos)
        return WrapHintText(field);
    std::string hint = WrapHintText(field.substr(0, bar));
    std::string_view longPart = field.substr(bar + 1);
    // A blank long part drops the "|" as well.
    if (!IsBlank(longPart)) {
        hint += '|';
        hint.append(longPart);
    }
    return hint;
}

std::string RemoveLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

}  // namespace pellmar
