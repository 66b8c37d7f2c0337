#include "i18n/resource_strings.h"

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
    ReplaceAll(text, "#13", '\r');
    ReplaceAll(text, "#10", '\n');
    ReplaceAll(text, "#32", ' ');
    return text;
}

std::vector<std::string> ParseResourceTexts(std::string_view fileBytes) {
    TStringHolder lines;
    lines.LoadText(DecodeTextFile(fileBytes));
    std::vector<std::string> texts;
    for (const auto& line : lines.Strings)
        if (!line.empty() && line.front() == '@')
            texts.push_back(DecodeResourceText(line));
    return texts;
}

std::size_t TLng_Machen::Apply() {
    if (!FileExists(ResourceFileName))
        return 0;
    std::vector<std::string> texts = ParseResourceTexts(ReadWholeFile(ResourceFileName));
    ApplyTexts(texts);
    return texts.size();
}

void TLng_Machen::ApplyTexts(const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < kReplaceableMessageCount; ++i)
        ReplaceText(i, i < texts.size() ? texts[i] : BuiltinText(static_cast<Msg>(i)));
}

}  // namespace pellmar
