// Feeds arbitrary bytes through the property-file side of the loader: value
// lines, the seven fields, window lookups, numeric fields and hint wrapping,
// and builds a value from fields that must read back as the same fields.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/string_holder.h"
#include "common/text.h"
#include "fuzz_checks.h"
#include "i18n/hint_wrap.h"
#include "i18n/property_file.h"

namespace {

using namespace pellmar;
using fuzz::Check;

// Default settings; the checks read their NoneString and SeparateChar to match the loader calls
// that pass no settings.
const PropLoaderSettings kSettings;

// The message quoting the text, as what() gives it (up to a NUL byte).
bool IsConversionError(const Error& e, const std::string& text, const char* what) {
    // For text "1.5x" and what "integer" this is "'1.5x' is not a valid integer value"; with no
    // NUL, find gives npos and substr keeps the whole message.
    std::string expected = "'" + text + "' is not a valid " + what + " value";
    return e.what() == expected.substr(0, expected.find('\0'));
}

// Each field must either convert or fail with exactly the quoted conversion message, for both the
// integer and the floating point reader.
void CheckNumbers(const std::string& text) {
    try {
        int v = ParsePropertyInteger(text);
        Check(!IsBlank(text));
        // Reprinting must read back the same value: " +7 " gives 7, to_string gives "7", which
        // must again give 7.
        Check(ParsePropertyInteger(std::to_string(v)) == v);
    } catch (const Error& e) {
        Check(IsConversionError(e, text, "integer"));
    }
    try {
        double d = ParsePropertyFloat(text);
        // Infinities and NaN are rejected as text, and overflow such as "1e999" fails, so an
        // accepted value is always finite.
        Check(std::isfinite(d));
        // Zero and subnormal results are not reprinted; for normal values "%.17g" gives 17
        // significant digits, enough for any double to read back exactly.
        if (std::fpclassify(d) == FP_NORMAL) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.17g", d);
            Check(ParsePropertyFloat(buf) == d);
        }
    } catch (const Error& e) {
        Check(IsConversionError(e, text, "floating point"));
    }
}

// Rules for any entry parsed with the default settings: a set caption is trimmed and never the
// none-string, and a set hint is never the none-string though it may keep blanks.
void CheckEntry(const PropertyEntry& e) {
    if (e.caption)
        Check(!IsUnchangedField(*e.caption, kSettings.NoneString) &&
              Trim(*e.caption) == *e.caption);
    if (e.hint)
        Check(!IsUnchangedField(*e.hint, kSettings.NoneString));
    Check(e.shortCut && Trim(*e.shortCut) == *e.shortCut);
    // The shortcut is empty exactly when its field counted as unchanged, so a non-empty shortcut
    // never matches the none-string.
    Check(!e.shortCut->empty() == !IsUnchangedField(*e.shortCut, kSettings.NoneString));
    // Whenever a help context or tag was read, tagWithoutHelpContext is filled as well.
    if (e.helpContext || e.tag)
        Check(e.tagWithoutHelpContext.has_value());
}

// Turns every whole separator, "=", CR and LF into "_", so a generated field can neither split
// into two fields nor cut or break the "Key = value" line; with a separator "¦", "a=b¦c" becomes
// "a_b_c".
std::string WithoutSeparators(std::string_view s) {
    const std::string& sep = kSettings.SeparateChar;
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        if (s.substr(i, sep.size()) == sep) {
            out += '_';
            i += sep.size();
            continue;
        }
        char c = s[i++];
        out += c == '=' || c == '\r' || c == '\n' ? '_' : c;
    }
    return out;
}

// Fields built into a value line read back as the same fields; the value's
// trimming only touches the start of the first field.
void CheckRoundTrip(const std::string& text) {
    // Up to the first kPropTypeCount LF-separated pieces of the input become fields; an empty
    // piece stays unset and is written as the none-string.
    std::array<std::optional<std::string>, kPropTypeCount> fields;
    auto pieces = SplitAll(text, "\n");
    for (std::size_t k = 0; k < kPropTypeCount && k < pieces.size(); ++k) {
        std::string f = WithoutSeparators(pieces[k]);
        if (!f.empty())
            fields[k] = f;
    }
    std::string value = BuildPropertyValue(fields);
    auto line = ParsePropertyLine("Key = " + value);
    Check(line && line->key == "Key");
    auto got = SplitPropertyFields(line->value, kSettings.SeparateChar);
    for (std::size_t k = 0; k < kPropTypeCount; ++k) {
        std::string expected = fields[k] ? *fields[k] : kSettings.NoneString;
        if (k == 0) {
            std::size_t n = 0;
            while (n < expected.size() && static_cast<unsigned char>(expected[n]) <= 32)
                ++n;
            expected.erase(0, n);
        }
        // Every one of the seven fields must read back, with unset ones as the none-string.
        Check(got[k] == expected);
    }
    // Numeric fields built from arbitrary text often fail to convert; the field round trip was
    // already checked, so such errors are ignored.
    try {
        PropertyEntry e = ParsePropertyEntry(line->value);
        CheckEntry(e);
        if (fields[0] && !IsUnchangedField(*fields[0], kSettings.NoneString))
            Check(e.caption == Trim(*fields[0]));
    } catch (const Error&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = DecodeTextFile(std::string_view(reinterpret_cast<const char*>(data), size));
    TStringHolder holder;
    holder.LoadText(text);

    std::size_t budget = 64;  // lines looked at closely, so one input stays quick
    for (const auto& raw : holder.Strings) {
        auto line = ParsePropertyLine(raw);
        // A raw line is a property line exactly when it holds an "=".
        Check(line.has_value() == (raw.find('=') != std::string::npos));
        if (!line)
            continue;
        Check(line->key.find('=') == std::string::npos && Trim(line->key) == line->key);
        Check(line->value.find('=') == std::string::npos && Trim(line->value) == line->value);
        // Past the budget, lines still get the cheap key and value checks but no field checks.
        if (budget == 0)
            continue;
        --budget;
        for (const auto& field : SplitPropertyFields(line->value, kSettings.SeparateChar)) {
            Check(field.find(kSettings.SeparateChar) == std::string::npos);
            fuzz::CheckWrapped(field, WrapHintText(field));
            CheckNumbers(field);
        }
    }

    // Error messages end at a NUL byte, so with a NUL in the input the message suffix cannot be
    // relied on.
    const bool hasNul = text.find('\0') != std::string::npos;
    // "TFBackup" is always tried, plus up to three windows named by "[...]" header lines.
    std::vector<std::string> windows{"TFBackup"};
    for (const auto& raw : holder.Strings)
        if (!raw.empty() && raw.front() == '[' && raw.back() == ']' && windows.size() < 4)
            windows.push_back(raw.substr(1, raw.size() - 2));
    for (const auto& window : windows) {
        WindowProperties props(holder, window);
        std::size_t lookups = 0;
        for (const auto& section : {std::string(kInheritedSection), window}) {
            for (const auto& [key, value] : ReadPropertySection(holder, section)) {
                if (++lookups > 64)
                    break;
                try {
                    auto e = props.Lookup(key);
                    // Every key listed in the inherited section or the window's own section must
                    // be found by Lookup.
                    Check(e.has_value());
                    CheckEntry(*e);
                } catch (const Error& err) {
                    // what() ends at a NUL byte of the quoted field.
                    std::string_view what = err.what();
                    Check(what.starts_with("'") &&
                          (what.ends_with("' is not a valid integer value") || hasNul));
                }
            }
        }
        // Lines are split at LF, so no section can hold the key "\n".
        Check(!props.Lookup("\n").has_value());
    }

    fuzz::CheckWrapped(text, WrapHintText(text));
    CheckRoundTrip(text);
    return 0;
}
