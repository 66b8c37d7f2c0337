/*
 * Reads and writes a language's property file, whose values each hold seven separator-joined
 * fields. A line splits into key and value, the value splits into fields, and ParsePropertyEntry
 * turns those fields into optional properties. WindowProperties keeps two raw sections and, on
 * each Lookup, parses the inherited entry and then merges the class section's entry over it.
 * BuildPropertyValue and WritePropertyValue go the other way, joining field texts and storing them
 * under a key.
 */
#include "i18n/property_file.h"

#include <charconv>
#include <climits>
#include <cmath>

#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"
#include "i18n/hint_wrap.h"

namespace pellmar {

std::optional<PropertyLine> ParsePropertyLine(std::string_view line) {
    auto first = line.find('=');
    if (first == std::string_view::npos)
        return std::nullopt;
    // Only the text up to a second "=" is the value, so "a = b = c" gives key "a" and value "b".
    std::string_view rest = line.substr(first + 1);
    auto second = rest.find('=');
    if (second != std::string_view::npos)
        rest = rest.substr(0, second);
    return PropertyLine{Trim(line.substr(0, first)), Trim(rest)};
}

std::array<std::string, kPropTypeCount> SplitPropertyFields(std::string_view value,
                                                            std::string_view separator) {
    std::array<std::string, kPropTypeCount> fields;
    // With no separator to split on, the whole value is the caption field and the other six stay
    // empty.
    if (separator.empty()) {
        fields[0] = std::string(value);
        return fields;
    }
    std::size_t start = 0;
    // Stopping once start reaches the end means a trailing separator adds no empty field: "A¦B¦"
    // fills fields 0 and 1 and leaves five empty.
    for (std::size_t k = 0; k < kPropTypeCount && start < value.size(); ++k) {
        auto p = value.find(separator, start);
        if (p == std::string_view::npos) {
            fields[k] = std::string(value.substr(start));
            break;
        }
        fields[k] = std::string(value.substr(start, p - start));
        start = p + separator.size();
    }
    return fields;
}

bool IsUnchangedField(std::string_view field, std::string_view noneString) {
    std::string t = Trim(field);
    return t.empty() || EqualsNoCaseAscii(t, noneString);
}

int ParsePropertyInteger(std::string_view text) {
    std::string t = Trim(text);
    long long v = 0;
    // The value is read as long long so that out-of-range text such as "3000000000" is caught by
    // the range check and not silently truncated; the message quotes the untrimmed text.
    if (!TryParseInt(t, v) || v < INT_MIN || v > INT_MAX)
        throw Error(Message(Msg::NotValidInteger, {std::string(text)}));
    return static_cast<int>(v);
}

double ParsePropertyFloat(std::string_view text) {
    std::string t = Trim(text);
    std::string_view s = t;
    bool negative = false;
    // The sign is stripped here because std::from_chars does not accept a leading "+"; it is
    // applied again on return, so "-.5" reads ".5" as 0.5 and returns -0.5.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // A digit or "." must open the number: no "inf" or "nan", no second sign.
    bool ok = !s.empty() && ((s.front() >= '0' && s.front() <= '9') || s.front() == '.');
    double v = 0;
    if (ok) {
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        // The whole remaining text must be consumed, so "1.5x" fails; an out-of-range value fails
        // through the error code.
        ok = ec == std::errc() && ptr == s.data() + s.size() && std::isfinite(v);
    }
    if (!ok)
        throw Error(Message(Msg::NotValidFloat, {std::string(text)}));
    return negative ? -v : v;
}

PropertyEntry ParsePropertyEntry(std::string_view value, const PropLoaderSettings& settings) {
    auto fields = SplitPropertyFields(value, settings.SeparateChar);
    auto wanted = [&](TPropType t) { return settings.SavePropertyTypes[static_cast<int>(t)]; };
    auto field = [&](TPropType t) -> const std::string& { return fields[static_cast<int>(t)]; };
    auto given = [&](TPropType t) {
        return wanted(t) && !IsUnchangedField(field(t), settings.NoneString);
    };

    PropertyEntry e;
    if (given(TPropType::prtCaption))
        e.caption = Trim(field(TPropType::prtCaption));
    if (wanted(TPropType::prtHint)) {
        // The hint is built first and the unchanged test runs on the built text, not on the raw
        // field.
        std::string hint = BuildHintText(field(TPropType::prtHint));
        if (!IsUnchangedField(hint, settings.NoneString))
            e.hint = std::move(hint);
    }
    if (wanted(TPropType::prtHotKey)) {
        // Unlike the other fields, a shortcut that names no key clears it.
        std::string key = Trim(field(TPropType::prtHotKey));
        e.shortCut = IsUnchangedField(key, settings.NoneString) ? std::string() : key;
    }
    if (given(TPropType::prtFieldOrigin))
        e.origin = Trim(field(TPropType::prtFieldOrigin));
    if (given(TPropType::prtTag))
        e.tag = ParsePropertyInteger(field(TPropType::prtTag));
    if (given(TPropType::prtHelpContext))
        e.helpContext = ParsePropertyInteger(field(TPropType::prtHelpContext));
    if (given(TPropType::prtImageIndex))
        e.imageIndex = ParsePropertyInteger(field(TPropType::prtImageIndex));
    // The help context wins over the tag when it is set: help "12" with tag "5" gives 12, while
    // help "?" with tag "5" gives 5.
    e.tagWithoutHelpContext = e.helpContext ? e.helpContext : e.tag;
    return e;
}

void MergePropertyEntry(PropertyEntry& earlier, const PropertyEntry& later) {
    // The test is has_value, not non-emptiness, so a later empty string still overrides; this is
    // how a later entry's empty shortCut clears an earlier shortcut.
    auto over = [](auto& to, const auto& from) {
        if (from)
            to = from;
    };
    over(earlier.caption, later.caption);
    over(earlier.hint, later.hint);
    over(earlier.shortCut, later.shortCut);
    over(earlier.origin, later.origin);
    over(earlier.helpContext, later.helpContext);
    over(earlier.tag, later.tag);
    // This field is merged on its own, so an earlier help context of 12 followed by a later entry
    // with only tag 5 ends with tagWithoutHelpContext 5.
    over(earlier.tagWithoutHelpContext, later.tagWithoutHelpContext);
    over(earlier.imageIndex, later.imageIndex);
}

std::unordered_map<std::string, std::string> ReadPropertySection(const TStringHolder& file,
                                                                 std::string_view section) {
    std::unordered_map<std::string, std::string> entries;
    for (const auto& line : file.GetSection(section))
        if (auto parsed = ParsePropertyLine(line))
            entries.try_emplace(std::move(parsed->key), std::move(parsed->value));
    return entries;
}

// Both sections are read once, here; the fields are parsed only in Lookup, so a numeric field that
// does not read throws there and not at construction.
WindowProperties::WindowProperties(const TStringHolder& file, std::string_view windowClass,
                                   PropLoaderSettings settings)
    : settings_(std::move(settings)),
      inherited_(ReadPropertySection(file, kInheritedSection)),
      own_(ReadPropertySection(file, windowClass)) {}

std::optional<PropertyEntry> WindowProperties::Lookup(std::string_view name) const {
    std::optional<PropertyEntry> result;
    std::string key(name);
    // The inherited entry is parsed first so that the class section's entry can be merged over it,
    // each property it sets winning.
    if (auto it = inherited_.find(key); it != inherited_.end())
        result = ParsePropertyEntry(it->second, settings_);
    if (auto it = own_.find(key); it != own_.end()) {
        PropertyEntry own = ParsePropertyEntry(it->second, settings_);
        if (result)
            MergePropertyEntry(*result, own);
        else
            result = std::move(own);
    }
    return result;
}

std::string BuildPropertyValue(const std::array<std::optional<std::string>, kPropTypeCount>& fields,
                               const PropLoaderSettings& settings) {
    std::string value;
    for (std::size_t k = 0; k < kPropTypeCount; ++k) {
        if (settings.SavePropertyTypes[k] && fields[k])
            value += *fields[k];
        else
            value += settings.NoneString;
        // The separator follows every field, including the last: seven missing fields give
        // "?¦?¦?¦?¦?¦?¦?¦".
        value += settings.SeparateChar;
    }
    return value;
}

void WritePropertyValue(TStringHolder& file, std::string_view section, std::string_view key,
                        std::string_view value, bool replace, const PropLoaderSettings& settings) {
    if (value == settings.NoneString)
        return;
    // The existing value is read with the none-string as its default, so a key already stored as
    // "?" counts as absent and is overwritten.
    if (!replace && file.ReadValue(section, key, settings.NoneString) != settings.NoneString)
        return;
    file.WriteValue(section, key, value);
}

}  // namespace pellmar
