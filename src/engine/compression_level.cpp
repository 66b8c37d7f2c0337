#include "engine/compression_level.h"

#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"

namespace pellmar {

namespace {

struct Choice {
    CompressionLevel level;
    std::string_view word;
    int deflateLevel;
};

// Levels picked by bench/compression_levels.sh on the benchmark corpus:
// fast is the quickest level (a few percent larger than zip -6), normal
// the level runs always had (about 1% larger than zip -6 at a third of its
// processor time), small the level that makes the archive clearly smaller
// than zip -6 while a run still finishes before zip does.
constexpr Choice kChoices[] = {
    {CompressionLevel::Fast, "fast", 1},
    {CompressionLevel::Normal, "normal", 6},
    {CompressionLevel::Small, "small", 12},
};

const Choice& ChoiceOf(CompressionLevel level) {
    for (const Choice& c : kChoices)
        if (c.level == level)
            return c;
    return kChoices[1];
}

}  // namespace

CompressionLevel ParseCompression(std::string_view text) {
    const std::string word = Trim(text);
    for (const Choice& c : kChoices)
        if (EqualsNoCaseAscii(word, c.word))
            return c.level;
    throw InputError(Message(Msg::BadCompression, {std::string(text)}));
}

std::string FormatCompression(CompressionLevel level) {
    return std::string(ChoiceOf(level).word);
}

int DeflateLevelOf(CompressionLevel level) {
    return ChoiceOf(level).deflateLevel;
}

}  // namespace pellmar
