/*
 * Turns wildcard filter entries into regular expressions and answers whether a directory path, a
 * file name or a size passes them. Each of the four pattern lists has a parallel vector of
 * compiled slots. Changed clears a list's slots when that list or its case flag changes, and
 * CompiledEntry rebuilds a slot on first use. A path or name passes when it matches some include
 * entry (or the include list is empty) and matches no exclude entry. A size must satisfy every
 * condition.
 */
#include "scan/work_filters.h"

#include <optional>

#include "common/encoding.h"
#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"
#include "scan/regex.h"

namespace pellmar {
namespace {

// The expression each "*" becomes. A pattern that starts or ends with it is left unanchored on
// that side.
constexpr std::string_view kAnyRun = "(.*?)";

std::string ReplaceAll(std::string_view text, char from, std::string_view to) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        if (c == from)
            out += to;
        else
            out += c;
    }
    return out;
}

bool IsDirList(FilterList list) {
    return list == FilterList::DirFilterCont || list == FilterList::DirFilterInCont;
}

// Any text TryParseInt rejects becomes an InputError that quotes the text.
long long ParseWholeNumber(std::string_view text) {
    long long v = 0;
    if (!TryParseInt(text, v))
        throw InputError(Message(Msg::NotValidInteger, {std::string(text)}));
    return v;
}

}  // namespace

// One pattern in two forms: UTF-8 mode (patterns and names that are valid
// UTF-8, so "?" is one character and "(?i)" folds accented letters) and byte
// mode for the names that are not UTF-8, where every byte is a character.
struct TFFWorkFilters::Compiled {
    // The built expression. label is the trimmed entry as written, handed to Regex with it.
    std::string expression;
    std::string label;
    bool patternIsUtf8 = false;
    std::optional<Regex> utf;
    std::optional<Regex> bytes;

    // Compiles byte mode on first need. A UTF-8 pattern gets one only once some subject is not
    // valid UTF-8.
    Regex& Bytes() {
        if (!bytes)
            bytes.emplace(expression, false, label);
        return *bytes;
    }

    // The UTF-8 result is final unless the subject is not valid UTF-8; only then is byte mode
    // tried.
    bool Matches(std::string_view subject) {
        if (patternIsUtf8) {
            Regex::Result r = utf->Search(subject);
            if (r != Regex::Result::BadUtf8Subject)
                return r == Regex::Result::Match;
        }
        return Bytes().Search(subject) == Regex::Result::Match;
    }
};

TFFWorkFilters::TFFWorkFilters() = default;
TFFWorkFilters::~TFFWorkFilters() = default;

const std::vector<std::string>& TFFWorkFilters::List(FilterList list) const {
    return lists_[static_cast<std::size_t>(list)];
}

void TFFWorkFilters::SetList(FilterList list, std::vector<std::string> entries) {
    lists_[static_cast<std::size_t>(list)] = std::move(entries);
    Changed(list);
}

// Both directory lists depend on the flag. This clears the include slots directly, and Changed
// clears the exclude slots and calls OnChange once.
void TFFWorkFilters::SetDirFilterCharCase(bool on) {
    dirCharCase_ = on;
    compiled_[static_cast<std::size_t>(FilterList::DirFilterCont)].clear();
    Changed(FilterList::DirFilterInCont);
}

void TFFWorkFilters::SetFileFilterCharCase(bool on) {
    fileCharCase_ = on;
    compiled_[static_cast<std::size_t>(FilterList::FileFilterCont)].clear();
    Changed(FilterList::FileFilterInCont);
}

// Drops the list's compiled patterns and tells the owner once.
void TFFWorkFilters::Changed(FilterList list) {
    if (list != FilterList::FilterSize)
        compiled_[static_cast<std::size_t>(list)].clear();
    if (OnChange)
        OnChange();
}

// Example: "*tmp" becomes "(.*?)tmp". It starts with kAnyRun, so no "^" is added; it does not end
// with it, so it gets "$", giving "(.*?)tmp$". With case folding on, this becomes "(?i)(.*?)tmp$".
std::string TFFWorkFilters::PatternToRegex(FilterList list, int index) const {
    const auto& entries = List(list);
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size())
        return {};
    std::string s = Trim(entries[static_cast<std::size_t>(index)]);
    if (list == FilterList::FilterSize)
        return s;
    // The order matters: the "?" that "*" brings in must not be replaced.
    s = ReplaceAll(s, '?', "(.?)");
    s = ReplaceAll(s, '*', kAnyRun);
    // A backslash in a pattern matches either path separator.
    s = ReplaceAll(s, '\\', "[\\\\/]");
    // A blank entry, already trimmed to empty, stays without anchors.
    if (!IsBlank(s)) {
        if (!StartsWith(s, kAnyRun))
            s.insert(0, "^");
        if (!EndsWith(s, kAnyRun))
            s += "$";
    }
    // FilterSize has already returned above, so only the four pattern lists reach here.
    bool caseless = IsDirList(list) ? dirCharCase_ : fileCharCase_;
    if (caseless)
        s.insert(0, "(?i)");
    return s;
}

// The index must lie within the list. The slot vector is resized whenever the list's length
// differs, so new slots start empty. If Regex throws, the slot stays empty and the next call tries
// again.
TFFWorkFilters::Compiled& TFFWorkFilters::CompiledEntry(FilterList list, std::size_t index) {
    auto& slots = compiled_[static_cast<std::size_t>(list)];
    if (slots.size() != List(list).size())
        slots.resize(List(list).size());
    auto& slot = slots[index];
    if (!slot) {
        auto c = std::make_unique<Compiled>();
        c->expression = PatternToRegex(list, static_cast<int>(index));
        c->label = Trim(List(list)[index]);
        // The test covers the whole expression, so one non-UTF-8 byte in the entry puts the
        // pattern in byte mode only.
        c->patternIsUtf8 = IsValidUtf8(c->expression);
        if (c->patternIsUtf8)
            c->utf.emplace(c->expression, true, c->label);
        else
            c->Bytes();
        slot = std::move(c);
    }
    return *slot;
}

bool TFFWorkFilters::Matches(FilterList list, std::size_t index, std::string_view text) {
    return CompiledEntry(list, index).Matches(text);
}

// Stops at the first matching entry. An empty include list lets everything through.
bool TFFWorkFilters::IncludeTest(FilterList list, std::string_view text) {
    const auto& entries = List(list);
    if (entries.empty())
        return true;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (Matches(list, i, text))
            return true;
    return false;
}

// Any matching entry rejects the text. An empty list rejects nothing.
bool TFFWorkFilters::ExcludeTest(FilterList list, std::string_view text) {
    const auto& entries = List(list);
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (Matches(list, i, text))
            return false;
    return true;
}

// The size text is parsed before any condition, so a text that is not a number throws even when
// the list is empty. Example: with "> 100" and text "250", the operator is ">" and n is 100; 250 >
// 100 holds, so the next entry is tried.
bool TFFWorkFilters::SizeTest(std::string_view text) const {
    const long long s = ParseWholeNumber(text);
    for (const std::string& entry : List(FilterList::FilterSize)) {
        std::string condition = Trim(entry);
        std::string op = SplitField(condition, " ", 1);
        // A condition whose operator is not one of the three never holds; its
        // number is then not read at all.
        if (op.empty() || (op[0] != '<' && op[0] != '=' && op[0] != '>'))
            return false;
        const long long n = ParseWholeNumber(SplitField(condition, " ", 2));
        bool holds = (op[0] == '<' && s < n) || (op[0] == '=' && s == n) || (op[0] == '>' && s > n);
        if (!holds)
            return false;
    }
    return true;
}

// kind follows FilterKind. Any other value fails.
bool TFFWorkFilters::PassesFilter(std::string_view text, int kind) {
    switch (kind) {
        case kFilterDir:
            return IncludeTest(FilterList::DirFilterCont, text) &&
                   ExcludeTest(FilterList::DirFilterInCont, text);
        case kFilterFile:
            return IncludeTest(FilterList::FileFilterCont, text) &&
                   ExcludeTest(FilterList::FileFilterInCont, text);
        case kFilterSize:
            return SizeTest(text);
        default:
            return false;
    }
}

// Compiles and caches every pattern entry, so a bad pattern throws here. For size entries, only
// the numbers after a recognised operator are parsed, as SizeTest would parse them.
void TFFWorkFilters::ValidatePatterns() {
    for (FilterList list : {FilterList::DirFilterCont, FilterList::DirFilterInCont,
                            FilterList::FileFilterCont, FilterList::FileFilterInCont})
        for (std::size_t i = 0; i < List(list).size(); ++i)
            CompiledEntry(list, i);
    for (const std::string& entry : List(FilterList::FilterSize)) {
        std::string condition = Trim(entry);
        std::string op = SplitField(condition, " ", 1);
        if (!op.empty() && (op[0] == '<' || op[0] == '=' || op[0] == '>'))
            ParseWholeNumber(SplitField(condition, " ", 2));
    }
}

}  // namespace pellmar
