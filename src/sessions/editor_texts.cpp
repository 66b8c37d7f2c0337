/*
 * Turns captions into the texts the session editor's logic needs: label captions become
 * lower-cased field names for grid titles, and the item lists take what a system text file
 * provides. Lower-casing decodes UTF-8 one code point at a time and maps the capitals of the
 * Latin, Greek and Cyrillic blocks it knows. Any byte that starts no valid sequence is copied
 * unchanged, so odd input never stops the conversion.
 */
#include "sessions/editor_texts.h"

#include "common/encoding.h"
#include "common/text.h"

namespace pellmar {

namespace {

// Works on fixed Unicode ranges. ASCII and Latin-1 capitals move up by 32, so U+00C9 'É' gives
// U+00E9 'é', and U+00D7 '×' is skipped. Latin Extended-A pairs go by parity, with the small
// letter one after its capital. Greek and Cyrillic capitals move by 32 or 80, and anything else
// comes back as given.
char32_t LowerCodePoint(char32_t c) {
    if (c >= U'A' && c <= U'Z')
        return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 32;
    if (c >= 0x100 && c <= 0x137 && c != 0x130 && c % 2 == 0)
        return c + 1;
    if (c == 0x130)
        return U'i';
    if (c >= 0x139 && c <= 0x148 && c % 2 == 1)
        return c + 1;
    if (c >= 0x14A && c <= 0x177 && c % 2 == 0)
        return c + 1;
    if (c == 0x178)
        return 0xFF;
    if (c >= 0x179 && c <= 0x17E && c % 2 == 1)
        return c + 1;
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)
        return c + 32;
    if (c >= 0x410 && c <= 0x42F)
        return c + 32;
    if (c >= 0x400 && c <= 0x40F)
        return c + 80;
    return c;
}

// Decodes one UTF-8 sequence at i; false (and i unchanged) when it is not one.
bool DecodeAt(std::string_view s, std::size_t& i, char32_t& cp) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = byte(i);
    // The lead byte fixes the length: 0xC3 starts with the bits 110, so (0xC3 >> 5) == 6 gives 2.
    // A continuation byte, or a byte of 0xF8 and above, gives 0 and fails.
    std::size_t len = b < 0x80         ? 1
                      : (b >> 5) == 6  ? 2
                      : (b >> 4) == 14 ? 3
                      : (b >> 3) == 30 ? 4
                                       : 0;
    if (len == 0 || i + len > s.size())
        return false;
    cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return false;
        // Each continuation byte adds six bits: 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += len;
    return true;
}

std::vector<std::string> SectionOrKeep(const TStringHolder& holder, const char* name,
                                       const std::vector<std::string>& keep) {
    auto lines = holder.GetSection(name);
    return lines.empty() ? keep : lines;
}

}  // namespace

std::string LowerCaseText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        std::size_t at = i;
        if (DecodeAt(utf8, i, cp)) {
            AppendUtf8(out, LowerCodePoint(cp));
        } else {
            // The scan resumes at the very next byte, so text that is not UTF-8 still passes
            // through byte by byte.
            out += utf8[at];
            i = at + 1;
        }
    }
    return out;
}

std::string FieldName(std::string_view caption) {
    std::string name = Trim(caption);
    while (!name.empty() && name.back() == ':')
        name.pop_back();
    // Trimming again after the colons are dropped turns "Időpont : " into "Időpont"; every
    // trailing colon goes, not just one.
    return Trim(name);
}

void EditorCaptions::ApplySystemTexts(const TStringHolder& systemTexts) {
    filterComparisons = SectionOrKeep(systemTexts, "BCK_STRFILTERCONST", filterComparisons);
    weekdayNames = SectionOrKeep(systemTexts, "BCK_STRDAYSNAME", weekdayNames);
    std::vector<std::string> tabs = SectionOrKeep(systemTexts, "BCK_TABS", tabCaptions);
    // A shorter section replaces only the first captions: with three names in BCK_TABS and four
    // tabs, the fourth keeps its caption. A longer section adds its extra names.
    for (std::size_t i = tabs.size(); i < tabCaptions.size(); ++i)
        tabs.push_back(tabCaptions[i]);
    tabCaptions = std::move(tabs);
}

std::vector<std::string> ScheduleGridTitles(const EditorCaptions& c) {
    // The columns follow the grid's order, not the labels' numbers.
    return {"",
            LowerCaseText(FieldName(c.Label9)),
            LowerCaseText(FieldName(c.Label12)),
            LowerCaseText(FieldName(c.Label11)),
            LowerCaseText(FieldName(c.Label10)),
            LowerCaseText(FieldName(c.FlatGroupBox3))};
}

std::vector<std::string> ExceptionGridTitles(const EditorCaptions& c) {
    return {"", LowerCaseText(FieldName(c.Label11)), LowerCaseText(FieldName(c.Label10)),
            LowerCaseText(FieldName(c.FlatGroupBox3))};
}

const std::vector<std::string>& MonthDayCaptions() {
    static const std::vector<std::string> days = [] {
        std::vector<std::string> v;
        for (int d = 1; d <= 31; ++d)
            v.push_back(std::to_string(d));
        return v;
    }();
    return days;
}

}  // namespace pellmar
