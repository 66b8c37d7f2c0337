#pragma once
// The two text encodings of the catalogue tables: base-77 directory keys and
// stored names with "@" escapes, and the limits the table fields set.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellmar {

// Field sizes of DIR_VAR and of DIRNAME / FILENAME.
constexpr std::size_t kDirKeyFieldSize = 100;
constexpr std::size_t kStoredNameFieldSize = 250;
// A key holds two characters per level below the source folder.
constexpr int kMaxDirDepth = static_cast<int>(kDirKeyFieldSize / 2);
// One key group counts 77 * 77 positions. The source folder's own
// sub-folders start at 1 (0 is the root row's "00").
constexpr int kKeyGroupPositions = 77 * 77;
constexpr int kMaxSubfolders = kKeyGroupPositions;
constexpr int kMaxRootSubfolders = kKeyGroupPositions - 1;

// The key of the root row.
inline constexpr std::string_view kRootDirKey = "00";
// The DIRNAME of the root row.
inline constexpr std::string_view kRootDirName = "root";

// Value 0..76 of a base-77 digit character, or -1 for any other character.
int Base77DigitValue(char c);
char Base77Digit(int value);  // value 0..76

// The value in base 77, most significant digit first, filled with "0" on
// the left to width, keeping the rightmost width characters.
std::string EncodeBase77(uint64_t value, int width);
// Sum of digit values times powers of 77; a non-digit counts 0 but keeps
// its place.
uint64_t DecodeBase77(std::string_view text);

// A name as stored in the catalogue: bytes below 128 as themselves, each
// byte of 128 or more as "@", the digit of (v-127) div 77 and the digit of
// (v-127) mod 77. So that every name survives decoding, an "@" that the name
// itself has right before a "0" or "1" is written "@1~" (a code no byte
// uses); names without that keep the plain form.
std::string EncodeStoredName(std::string_view name);
// The name back from its stored form. Text that is no escape stays as is.
std::string DecodeStoredName(std::string_view stored);

// The key for the directory row about to be appended, from the key of the
// table's last row (nullopt for an empty table) and the directory's path
// relative to the source folder ("A/B"; empty for the source folder itself).
std::string NextDirKey(std::optional<std::string_view> lastKey, std::string_view relativePath);

// The group for a sub-folder position: EncodeBase77(position, 2).
std::string DirKeyGroup(int position);

// The key of the parent folder: the key without its first group; the root's
// key for a top-level folder; empty for the root itself.
std::string ParentDirKey(std::string_view key);

}  // namespace pellmar
