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

// Levels picked by measurement on the benchmark corpus (bench/
// compression_levels.sh, bench/compression_floor.sh): fast is the quickest
// level, about 3.5% more member data than zip -6; normal is the level runs
// always had, 1% more at a quarter of zip's processor time; small is the
// cheapest level of libdeflate's thorough search, 2% less than zip -6 for
// about 1.6 times zip's processor time, which the packing threads share
// (levels 11 and 12 save 0.2% more for a third more time again).
constexpr Choice kChoices[] = {
    {CompressionLevel::Fast, "fast", 1},
    {CompressionLevel::Normal, "normal", 6},
    {CompressionLevel::Small, "small", 10},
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
