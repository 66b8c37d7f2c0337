#pragma once
// The file side of the component property loader: value lines of a
// language's property file (Components.ini), their seven fields, and the
// entry of one control of one window. Applying the entries to widgets is
// the desktop program's part.
//
// A value line is key " = " value; the value is seven fields, each followed
// by the separator "¦". The property file is read through TStringHolder,
// which decodes it to UTF-8 (a Windows-1250 file's separator byte 0xA6
// becomes U+00A6), so the separator is always matched as a whole character.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/string_holder.h"

namespace pellmar {

// The field index of each property inside a value.
enum class TPropType {
    prtCaption = 0,
    prtHint = 1,
    prtHotKey = 2,
    prtFieldOrigin = 3,
    prtHelpContext = 4,
    prtTag = 5,
    prtImageIndex = 6,
};
constexpr std::size_t kPropTypeCount = 7;

// The loader settings that matter to the file side, with the values every
// window's loader uses.
struct PropLoaderSettings {
    std::string SeparateChar = "\xC2\xA6";  // "¦"
    std::string NoneString = "?";           // a field that leaves its property unchanged
    std::array<bool, kPropTypeCount> SavePropertyTypes{true, true, true, true, true, true, true};
};

// The section whose entries hold for every window.
inline constexpr std::string_view kInheritedSection = "Inherited";

struct PropertyLine {
    std::string key;    // text before the first "=", trimmed
    std::string value;  // text between the first and second "=", trimmed
};

// Nothing for a line without "=".
std::optional<PropertyLine> ParsePropertyLine(std::string_view line);

// The seven fields of a value split at the separator; missing fields are
// empty, text after the seventh separator is ignored.
std::array<std::string, kPropTypeCount> SplitPropertyFields(std::string_view value,
                                                            std::string_view separator);

// Whether a field leaves its property unchanged: blank, or the none-string
// (ignoring ASCII letter case) once trimmed.
bool IsUnchangedField(std::string_view field, std::string_view noneString);

// The conversions of property texts: a decimal integer (32-bit, optional
// sign) or a decimal floating-point number; otherwise Error with the
// conversion message quoting the text. Surrounding blanks are ignored.
int ParsePropertyInteger(std::string_view text);
double ParsePropertyFloat(std::string_view text);

// What one entry (or the merged entries of a control) sets; an empty
// optional leaves the property unchanged.
struct PropertyEntry {
    std::optional<std::string> caption;  // Caption, Text and ReportTitle
    std::optional<std::string> hint;     // wrapped short part, "|", long part
    // The shortcut's key name ("Ctrl+N"), empty for none. A control with a
    // shortcut loses it when an entry exists and names no key ("?" included).
    std::optional<std::string> shortCut;
    std::optional<std::string> origin;
    std::optional<int> helpContext;
    std::optional<int> tag;
    // What Tag ends as on a control that has no help context: the help
    // context field, when given, replaces the tag field.
    std::optional<int> tagWithoutHelpContext;
    std::optional<int> imageIndex;
};

// The fields of one value as they are applied. Throws Error with the
// conversion message when a numeric field does not read.
PropertyEntry ParsePropertyEntry(std::string_view value,
                                 const PropLoaderSettings& settings = PropLoaderSettings());

// `later` applied over `earlier`: each property `later` sets wins.
void MergePropertyEntry(PropertyEntry& earlier, const PropertyEntry& later);

// The entries of one section: key to value, the first line of a key wins,
// keys compare exactly.
std::unordered_map<std::string, std::string> ReadPropertySection(const TStringHolder& file,
                                                                 std::string_view section);

// The entries of one window: the "[Inherited]" section first, then the
// section named after the window's class, whose entries override them.
class WindowProperties {
  public:
    WindowProperties(const TStringHolder& file, std::string_view windowClass,
                     PropLoaderSettings settings = PropLoaderSettings());

    // The merged entry of a control (or of the window itself under its class
    // name, or of a frame under its class name); nothing when neither section
    // names it. Throws Error when a numeric field does not read.
    std::optional<PropertyEntry> Lookup(std::string_view name) const;

    bool Empty() const { return inherited_.empty() && own_.empty(); }

  private:
    PropLoaderSettings settings_;
    std::unordered_map<std::string, std::string> inherited_;
    std::unordered_map<std::string, std::string> own_;
};

// A value built from the seven field texts in type order: a missing field,
// or one of a type not in SavePropertyTypes, is the none-string; each field
// is followed by the separator. A field's text must hold no "=", separator
// or line break (the hint is given with RemoveLineBreaks applied).
std::string BuildPropertyValue(const std::array<std::optional<std::string>, kPropTypeCount>& fields,
                               const PropLoaderSettings& settings = PropLoaderSettings());

// Writes a key of a section: nothing when the value is the none-string;
// without `replace`, nothing when the section already holds a line for the
// key; nothing when the section does not exist.
void WritePropertyValue(TStringHolder& file, std::string_view section, std::string_view key,
                        std::string_view value, bool replace,
                        const PropLoaderSettings& settings = PropLoaderSettings());

}  // namespace pellmar
