#pragma once
// Replacement of the built-in message texts by a language's resource file.
//
// The file is a text of lines; only lines beginning with "@" count, the k-th
// of them giving the text of the k-th replaceable message. The text is what
// follows the first "=", trimmed, with "#13", "#10" and "#32" standing for
// CR, LF and a space. Files are read as UTF-8 when their bytes are valid
// UTF-8, otherwise as Windows-1250 (files of a Windows installation).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/messages.h"

namespace pellmar {

// The text of one "@" line: after the first "=" (empty when there is none),
// trimmed of blanks and control characters, then "#13", "#10", "#32"
// replaced in that order.
std::string DecodeResourceText(std::string_view line);

// The texts of a resource file's "@" lines in file order (bytes as stored).
std::vector<std::string> ParseResourceTexts(std::string_view fileBytes);

// One "@" line: the name between "@" and the first "=" (trimmed) and its text.
struct ResourceEntry {
    std::string name;
    std::string text;
};
std::vector<ResourceEntry> ParseResourceEntries(std::string_view fileBytes);

// The message a name stands for among those after the replaceable block
// (the identifier of the message table, letter case counting).
std::optional<Msg> MessageNamed(std::string_view name);

class TLng_Machen {
  public:
    std::string ResourceFileName;

    // Replaces the message texts from ResourceFileName and returns how many
    // entries the file gave; nothing happens (0) when the file does not
    // exist. Throws Error naming the file when it exists but cannot be read.
    std::size_t Apply();

    // The replacement step on texts already read: each replaceable message
    // takes the text at its position. A message the list does not reach
    // reads its built-in text, so a short file never leaves a message blank
    // nor keeps a text of the language applied before. Texts beyond the
    // replaceable list are ignored.
    void ApplyTexts(const std::vector<std::string>& texts);

    // The whole file: the first entries replace the replaceable block by
    // position (ApplyTexts); the entries after it replace the later messages
    // of the table by name, so messages added to the table later cannot
    // shift a translation. A later message the file does not name reads its
    // built-in text; a name the table does not know is ignored.
    void ApplyEntries(const std::vector<ResourceEntry>& entries);
};

}  // namespace pellmar
