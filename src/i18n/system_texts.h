#pragma once
// The language's system text file (System.ksh): lists of texts that the
// windows pick up by section name (grid titles, item lists, day names).

#include <string>
#include <string_view>
#include <vector>

#include "common/string_holder.h"

namespace pellmar {

// The sections the windows read.
namespace system_sections {
inline constexpr std::string_view kSessionGridTitles = "BCK_STRGRSESSIONS";
inline constexpr std::string_view kSizeComparisons = "BCK_STRFILTERCONST";
inline constexpr std::string_view kDayNames = "BCK_STRDAYSNAME";
inline constexpr std::string_view kEditorTabs = "BCK_TABS";
inline constexpr std::string_view kDateGridTitles = "RST_STRGRDATEM";
inline constexpr std::string_view kFileGridTitles = "RST_STRGRFILESM";
inline constexpr std::string_view kFilterGridTitles = "RST_STRGRFILTERM";
inline constexpr std::string_view kBrowserGrid = "WNDBROWSER_STRGRID";
inline constexpr std::string_view kPropEditorGrids = "PROPEDITOR_STRGRIDS";
inline constexpr std::string_view kPropEditorNotComponents = "PROPEDITOR_NOTCOMPONENTS";
inline constexpr std::string_view kAll[] = {
    kSessionGridTitles, kSizeComparisons,  kDayNames,    kEditorTabs,      kDateGridTitles,
    kFileGridTitles,    kFilterGridTitles, kBrowserGrid, kPropEditorGrids, kPropEditorNotComponents,
};
}  // namespace system_sections

// Loads the system text file into the holder when it exists (the holder
// keeps its lines otherwise); true when it was loaded. Throws Error naming
// the file when it exists but cannot be read.
bool LoadSystemTexts(TStringHolder& holder, const std::string& path);

// The lines of a section: after its header up to the first empty line or
// next header; empty when the section is missing.
std::vector<std::string> SystemTextList(const TStringHolder& holder, std::string_view section);

}  // namespace pellmar
