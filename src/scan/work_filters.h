#pragma once
// The filter set of a scanner: directory patterns, file-name patterns and
// size conditions, and the one test that answers whether a directory path,
// a file name or a size passes them.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pellmar {

class Regex;

enum class FilterList {
    DirFilterCont,
    DirFilterInCont,
    FileFilterCont,
    FileFilterInCont,
    FilterSize
};

// The kinds PassesFilter understands.
enum FilterKind : int { kFilterDir = 0, kFilterFile = 1, kFilterSize = 2 };

class TFFWorkFilters {
  public:
    TFFWorkFilters();
    ~TFFWorkFilters();
    TFFWorkFilters(const TFFWorkFilters&) = delete;
    TFFWorkFilters& operator=(const TFFWorkFilters&) = delete;

    const std::vector<std::string>& DirFilterCont() const {
        return List(FilterList::DirFilterCont);
    }
    const std::vector<std::string>& DirFilterInCont() const {
        return List(FilterList::DirFilterInCont);
    }
    const std::vector<std::string>& FileFilterCont() const {
        return List(FilterList::FileFilterCont);
    }
    const std::vector<std::string>& FileFilterInCont() const {
        return List(FilterList::FileFilterInCont);
    }
    const std::vector<std::string>& FilterSize() const { return List(FilterList::FilterSize); }
    bool DirFilterCharCase() const { return dirCharCase_; }
    bool FileFilterCharCase() const { return fileCharCase_; }

    void SetDirFilterCont(std::vector<std::string> v) {
        SetList(FilterList::DirFilterCont, std::move(v));
    }
    void SetDirFilterInCont(std::vector<std::string> v) {
        SetList(FilterList::DirFilterInCont, std::move(v));
    }
    void SetFileFilterCont(std::vector<std::string> v) {
        SetList(FilterList::FileFilterCont, std::move(v));
    }
    void SetFileFilterInCont(std::vector<std::string> v) {
        SetList(FilterList::FileFilterInCont, std::move(v));
    }
    void SetFilterSize(std::vector<std::string> v) {
        SetList(FilterList::FilterSize, std::move(v));
    }
    void SetDirFilterCharCase(bool on);
    void SetFileFilterCharCase(bool on);

    const std::vector<std::string>& List(FilterList list) const;
    void SetList(FilterList list, std::vector<std::string> entries);

    // Called after any property changed (the owning scanner listens).
    std::function<void()> OnChange;

    // The regular expression of a pattern entry; for FilterSize the entry
    // itself, trimmed. Empty for an index outside the list.
    std::string PatternToRegex(FilterList list, int index) const;

    // kind 0: text is a directory path; 1: a file name; 2: a size in whole
    // kilobytes. Any other kind gives false. Throws Error for a pattern that
    // is not a valid expression (naming it) and InputError for a size text
    // or size entry that is not a whole number.
    bool PassesFilter(std::string_view text, int kind);

    // Compiles every pattern now, so an editor can refuse a bad one at once.
    // Throws like PassesFilter.
    void ValidatePatterns();

  private:
    struct Compiled;
    bool Matches(FilterList list, std::size_t index, std::string_view text);
    Compiled& CompiledEntry(FilterList list, std::size_t index);
    bool IncludeTest(FilterList list, std::string_view text);
    bool ExcludeTest(FilterList list, std::string_view text);
    bool SizeTest(std::string_view text) const;
    void Changed(FilterList list);

    std::array<std::vector<std::string>, 5> lists_;
    // Compiled patterns of the four pattern lists, built on first use and
    // dropped when their list or case flag changes.
    std::array<std::vector<std::unique_ptr<Compiled>>, 4> compiled_;
    bool dirCharCase_ = false;
    bool fileCharCase_ = false;
};

}  // namespace pellmar
