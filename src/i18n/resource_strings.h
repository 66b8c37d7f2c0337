#pragma once
// Replacement of the built-in message texts by a language's resource file.
//
// The file is a text of lines; only lines beginning with "@" count, the k-th
// of them giving the text of the k-th replaceable message. The text is what
// follows the first "=", trimmed, with "#13", "#10" and "#32" standing for
// CR, LF and a space. Files are read as UTF-8 when their bytes are valid
// UTF-8, otherwise as Windows-1250 (files of a Windows installation).

#include <string>
#include <string_view>
#include <vector>

namespace pellmar {

// The text of one "@" line: after the first "=" (empty when there is none),
// trimmed of blanks and control characters, then "#13", "#10", "#32"
// replaced in that order.
std::string DecodeResourceText(std::string_view line);

// The texts of a resource file's "@" lines in file order (bytes as stored).
std::vector<std::string> ParseResourceTexts(std::string_view fileBytes);

class TLng_Machen {
  public:
    std::string ResourceFileName;

    // Replaces the message texts from ResourceFileName; nothing happens when
    // the file does not exist. Throws Error naming the file when it exists
    // but cannot be read.
    void Apply();

    // The replacement step on texts already read. The first time it blanks
    // every replaceable message, so a message the file does not supply reads
    // as empty; later calls keep the texts of positions the new list does
    // not reach. Texts beyond the replaceable list are ignored.
    void ApplyTexts(const std::vector<std::string>& texts);

  private:
    bool used_ = false;
};

}  // namespace pellmar
