/*
 * Loads a resource file of "@" lines and puts their texts into the message table. The first
 * entries replace the replaceable block by position; the rest replace later messages looked up by
 * name. Before the named entries apply, each message past the block is reset to its built-in text.
 */
#include "i18n/resource_strings.h"

#include <algorithm>
#include <unordered_map>

#include "common/encoding.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/string_holder.h"
#include "common/text.h"

namespace pellmar {
namespace {

void ReplaceAll(std::string& text, std::string_view from, char to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    // Matches are searched in the input text only, so text produced by a replacement is never
    // matched again.
    for (std::size_t p = text.find(from); p != std::string::npos; p = text.find(from, start)) {
        out.append(text, start, p - start);
        out += to;
        start = p + from.size();
    }
    out.append(text, start, std::string::npos);
    text = std::move(out);
}

}  // namespace

std::string DecodeResourceText(std::string_view line) {
    auto eq = line.find('=');
    if (eq == std::string_view::npos)
        return {};
    std::string text = Trim(line.substr(eq + 1));
    // "a#13#10b" becomes "a", CR, LF, "b".
    ReplaceAll(text, "#13", '\r');
    ReplaceAll(text, "#10", '\n');
    ReplaceAll(text, "#32", ' ');
    return text;
}

std::vector<ResourceEntry> ParseResourceEntries(std::string_view fileBytes) {
    TStringHolder lines;
    lines.LoadText(DecodeTextFile(fileBytes));
    std::vector<ResourceEntry> entries;
    for (const auto& line : lines.Strings)
        if (!line.empty() && line.front() == '@')
            entries.push_back({Trim(std::string_view(line).substr(1, line.find('=') - 1)),
                               DecodeResourceText(line)});
    return entries;
}

std::vector<std::string> ParseResourceTexts(std::string_view fileBytes) {
    std::vector<std::string> texts;
    for (auto& entry : ParseResourceEntries(fileBytes))
        texts.push_back(std::move(entry.text));
    return texts;
}

std::optional<Msg> MessageNamed(std::string_view name) {
    // The map is built once, on first call, from the message table's X-macro list, with each
    // identifier's spelling as its key.
    static const std::unordered_map<std::string_view, Msg> byName = [] {
        std::unordered_map<std::string_view, Msg> map;
#define PELLMAR_MSG(id, text) map.emplace(#id, Msg::id);
#define PELLMAR_MSG_REPLACEABLE_END()
#include "common/messages.def"
#undef PELLMAR_MSG
#undef PELLMAR_MSG_REPLACEABLE_END
        return map;
    }();
    auto it = byName.find(name);
    // Names of the replaceable block are refused, because those messages are set only by position.
    if (it == byName.end() || static_cast<std::size_t>(it->second) < kReplaceableMessageCount)
        return std::nullopt;
    return it->second;
}

std::size_t TLng_Machen::Apply() {
    if (!FileExists(ResourceFileName))
        return 0;
    const std::vector<ResourceEntry> entries =
        ParseResourceEntries(ReadWholeFile(ResourceFileName));
    ApplyEntries(entries);
    return entries.size();
}

void TLng_Machen::ApplyEntries(const std::vector<ResourceEntry>& entries) {
    const std::size_t block = std::min(entries.size(), kReplaceableMessageCount);
    std::vector<std::string> texts;
    texts.reserve(block);
    for (std::size_t i = 0; i < block; ++i)
        texts.push_back(entries[i].text);
    ApplyTexts(texts);
    // Each later message is reset before the named entries apply, so one that a language applied
    // earlier does not survive a file that omits it.
    for (std::size_t i = kReplaceableMessageCount; i < static_cast<std::size_t>(Msg::Count_); ++i)
        ReplaceText(i, BuiltinText(static_cast<Msg>(i)));
    // Only entries past the block are looked up by name; if a name repeats, the last entry applies
    // because replacements run in file order.
    for (std::size_t i = block; i < entries.size(); ++i)
        if (const auto id = MessageNamed(entries[i].name))
            ReplaceText(static_cast<std::size_t>(*id), entries[i].text);
}

void TLng_Machen::ApplyTexts(const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < kReplaceableMessageCount; ++i)
        ReplaceText(i, i < texts.size() ? texts[i] : BuiltinText(static_cast<Msg>(i)));
}

}  // namespace pellmar
