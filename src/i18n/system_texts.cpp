/*
 * Loads a system text file into a string holder and returns one named section as a list.
 */
#include "i18n/system_texts.h"

namespace pellmar {

bool LoadSystemTexts(TStringHolder& holder, const std::string& path) {
    return holder.LoadFile(path);
}

std::vector<std::string> SystemTextList(const TStringHolder& holder, std::string_view section) {
    return holder.GetSection(section);
}

}  // namespace pellmar
