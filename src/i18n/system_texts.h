#pragma once
// The language's system text file (System.ksh): lists of texts that the
// windows pick up by section name (grid titles, item lists, day names). It
// is a string-holder file: TStringHolder::LoadFile reads it (keeping the
// lines loaded before when it is missing) and GetSection gives a list.

#include <string_view>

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
inline constexpr std::string_view kCompressionNames = "SET_STRCOMPRESSION";
inline constexpr std::string_view kAll[] = {
    kSessionGridTitles, kSizeComparisons,         kDayNames,         kEditorTabs,
    kDateGridTitles,    kFileGridTitles,          kFilterGridTitles, kBrowserGrid,
    kPropEditorGrids,   kPropEditorNotComponents, kCompressionNames,
};
}  // namespace system_sections

}  // namespace pellmar
