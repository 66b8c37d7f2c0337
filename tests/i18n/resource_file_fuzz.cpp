// Feeds arbitrary bytes through the resource-file reader and the message
// replacement: one text per "@" line, no code left undecoded, and the
// message table holds exactly what the replacement promises.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "common/encoding.h"
#include "common/messages.h"
#include "i18n/resource_strings.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// Lines end at CR LF, LF or CR, as in any text file.
std::size_t CountAtLines(std::string_view text) {
    std::size_t count = 0;
    bool lineStart = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lineStart = true;
            continue;
        }
        if (lineStart && c == '@')
            ++count;
        lineStart = false;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace pellmar;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> texts = ParseResourceTexts(bytes);
    Check(texts.size() == CountAtLines(DecodeTextFile(bytes)));
    for (const auto& t : texts) {
        Check(t.find("#13") == std::string::npos && t.find("#10") == std::string::npos &&
              t.find("#32") == std::string::npos);
        // Only a code may leave a blank or line break at either end.
        if (!t.empty()) {
            for (char c : {t.front(), t.back()}) {
                auto edge = static_cast<unsigned char>(c);
                Check(edge > 32 || edge == '\r' || edge == '\n' || edge == ' ');
            }
        }
        Check(IsValidUtf8(t));
    }

    ResetTexts();
    TLng_Machen lng;
    lng.ApplyTexts(texts);
    auto builtin = [](std::size_t i) { return std::string(BuiltinText(static_cast<Msg>(i))); };
    for (std::size_t i = 0; i < kReplaceableMessageCount; ++i)
        Check(Text(static_cast<Msg>(i)) == (i < texts.size() ? texts[i] : builtin(i)));
    // A later, shorter list leaves what it does not reach at the built-in text.
    std::vector<std::string> shorter(texts.begin(), texts.begin() + texts.size() / 2);
    for (auto& t : shorter)
        t += "'";
    lng.ApplyTexts(shorter);
    for (std::size_t i = 0; i < kReplaceableMessageCount; ++i)
        Check(Text(static_cast<Msg>(i)) == (i < shorter.size() ? shorter[i] : builtin(i)));
    Check(Text(static_cast<Msg>(kReplaceableMessageCount)) ==
          BuiltinText(static_cast<Msg>(kReplaceableMessageCount)));

    // The whole file: after the block, only the messages an entry names
    // change, each to the text of the last entry naming it.
    const std::vector<ResourceEntry> entries = ParseResourceEntries(bytes);
    Check(entries.size() == texts.size());
    lng.ApplyEntries(entries);
    for (std::size_t i = kReplaceableMessageCount; i < static_cast<std::size_t>(Msg::Count_); ++i) {
        std::string expected = BuiltinText(static_cast<Msg>(i));
        for (std::size_t k = kReplaceableMessageCount; k < entries.size(); ++k)
            if (MessageNamed(entries[k].name) == static_cast<Msg>(i))
                expected = entries[k].text;
        Check(Text(static_cast<Msg>(i)) == expected);
    }
    ResetTexts();
    return 0;
}
