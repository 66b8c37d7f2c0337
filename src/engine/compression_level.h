#pragma once
// The user's choice between speed and archive size, and the deflate level
// each choice packs with. Every level writes standard deflate members, so
// archives of any choice read alike and one archive may hold members of
// several (a same-minute run at another choice).

#include <string>
#include <string_view>

namespace pellmar {

// The values are the positions of the settings dialog's items.
enum class CompressionLevel { Fast = 0, Normal = 1, Small = 2 };

// What a run uses when nothing else is chosen: the level runs always had.
inline constexpr CompressionLevel kDefaultCompression = CompressionLevel::Normal;

// "fast", "normal" or "small" (letter case and surrounding blanks do not
// matter). Anything else throws InputError naming the allowed values: a
// typing error must never pack at a level the user did not choose.
CompressionLevel ParseCompression(std::string_view text);

// The word ParseCompression reads back ("fast", "normal", "small").
std::string FormatCompression(CompressionLevel level);

// The libdeflate level (1..12) of a choice.
int DeflateLevelOf(CompressionLevel level);

}  // namespace pellmar
