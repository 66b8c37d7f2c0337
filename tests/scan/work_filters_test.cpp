/*
 * Checks TFFWorkFilters in two layers: PatternToRegex, which turns wildcard list entries into
 * regex text, and PassesFilter, which applies the include and exclude lists, the per-list case
 * flags and the size conditions to a text. Most tests are tables of cases, and each case builds a
 * fresh filter so no list or flag carries over between cases. Further tests cover change
 * notification, the error types and messages for bad numbers and bad patterns, and a pattern that
 * backtracks heavily.
 */
#include "scan/work_filters.h"

#include <gtest/gtest.h>

#include "common/errors.h"

namespace pellmar {
namespace {

// The entry is stored at index 1 behind a placeholder, and caseless is applied to both the folder
// and the file flags, so each list sees it.
struct RegexCase {
    FilterList list;
    std::string entry;
    bool caseless;
    std::string expected;
};

TEST(PatternToRegex, ConvertsWildcardsAnchorsAndCase) {
    // From the expected texts: a leading "*" drops "^" and a trailing one drops "$"; "*" becomes
    // "(.*?)" and "?" becomes "(.?)"; "\" becomes "[\\/]" so either separator matches; other
    // characters pass through unchanged. Surrounding spaces, tabs, CR and LF are trimmed, a blank
    // entry gives "", and the case flag only prefixes "(?i)". FilterSize entries are just trimmed.
    const RegexCase cases[] = {
        {FilterList::FileFilterCont, "*.tmp", false, "(.*?).tmp$"},
        {FilterList::FileFilterCont, "temp", false, "^temp$"},
        {FilterList::FileFilterCont, "temp*", false, "^temp(.*?)"},
        {FilterList::FileFilterInCont, "*temp*", false, "(.*?)temp(.*?)"},
        {FilterList::FileFilterCont, "?abc", false, "^(.?)abc$"},
        {FilterList::DirFilterCont, "*\\cache", false, "(.*?)[\\\\/]cache$"},
        {FilterList::DirFilterInCont, " \t a*b?\r\n", false, "^a(.*?)b(.?)$"},
        {FilterList::FileFilterCont, "   ", false, ""},
        {FilterList::FileFilterCont, "", true, "(?i)"},
        {FilterList::FileFilterCont, "*.TMP", true, "(?i)(.*?).TMP$"},
        {FilterList::DirFilterCont, "x", true, "(?i)^x$"},
        {FilterList::FilterSize, "  méret < 10  ", false, "méret < 10"},
    };
    for (const RegexCase& c : cases) {
        TFFWorkFilters f;
        f.SetList(c.list, {"unused", c.entry});
        f.SetDirFilterCharCase(c.caseless);
        f.SetFileFilterCharCase(c.caseless);
        EXPECT_EQ(f.PatternToRegex(c.list, 1), c.expected) << c.entry;
    }
}

// The folder case flag must not leak into the file lists, and an index past the end of a list
// yields an empty string.
TEST(PatternToRegex, CaseFlagBelongsToItsOwnLists) {
    TFFWorkFilters f;
    f.SetDirFilterCont({"a"});
    f.SetFileFilterCont({"a"});
    f.SetDirFilterCharCase(true);
    EXPECT_EQ(f.PatternToRegex(FilterList::DirFilterCont, 0), "(?i)^a$");
    EXPECT_EQ(f.PatternToRegex(FilterList::FileFilterCont, 0), "^a$");
    EXPECT_EQ(f.PatternToRegex(FilterList::FileFilterCont, 5), "");
}

struct MatchCase {
    int kind;
    std::string pattern;
    bool caseless;
    std::string text;
    bool passes;
};

// One include pattern: the text passes exactly when the pattern matches.
TEST(PassesFilter, IncludePatternMatching) {
    // Regex characters outside "*", "?" and "\" keep their regex meaning ("[ab]", "+", "."), "?"
    // stands for one whole UTF-8 character, line feed included, bytes that are not UTF-8 still
    // match, and an empty pattern lets every text pass.
    const MatchCase cases[] = {
        {kFilterFile, "*.tmp", false, "a.tmp", true},
        {kFilterFile, "*.tmp", false, "atmp", true},  // "." keeps its meaning
        {kFilterFile, "*.tmp", false, "A.TMP", false},
        {kFilterFile, "*.tmp", true, "A.TMP", true},
        {kFilterFile, "*.tmp", false, "a.tmpx", false},
        {kFilterFile, "*.tmp", false, "a.tmp\n", false},  // "$" is the very end
        {kFilterFile, "temp", false, "temp", true},
        {kFilterFile, "temp", false, "temporary", false},
        {kFilterFile, "temp", false, "atemp", false},
        {kFilterFile, "temp*", false, "temporary", true},
        {kFilterFile, "*temp*", false, "my-temp-file", true},
        {kFilterFile, "*temp*", false, "tmp", false},
        {kFilterFile, "?abc", false, "abc", true},
        {kFilterFile, "?abc", false, "xabc", true},
        {kFilterFile, "?abc", false, "xyabc", false},
        {kFilterFile, "?abc", false, "éabc", true},  // one character, two bytes
        {kFilterFile, "a?c", false, "a\nc", true},   // any character, line feed too
        {kFilterFile, "[ab]x", false, "bx", true},
        {kFilterFile, "a+", false, "aaa", true},
        {kFilterFile, "", false, "anything", true},
        {kFilterDir, "*\\cache", false, "/home/user/cache", true},
        {kFilterDir, "*\\cache", false, "C:\\Users\\x\\cache", true},
        {kFilterDir, "*\\cache", false, "/home/user/cachex", false},
        {kFilterDir, "*/cache", false, "/home/user/cache", true},
        {kFilterDir, "*\\Docs", false, "/home/docs", false},  // names differ by case on Linux
        {kFilterDir, "*\\Docs", true, "/home/docs", true},
        {kFilterFile, "költség*", true, "KÖLTSÉG.txt", true},  // UTF-8 letters fold too
        {kFilterFile, "költség*", false, "KÖLTSÉG.txt", false},
        {kFilterFile, "a*b", false,
         "a\xff\xfe"
         "b",
         true},  // a name that is not UTF-8
        {kFilterFile, "?b", false,
         "\xff"
         "b",
         true},
        {kFilterFile, "k\xf6*", false, "k\xf6ltseg", true},  // a pattern that is not UTF-8
    };
    for (const MatchCase& c : cases) {
        TFFWorkFilters f;
        // The kind picks which list and which case flag the pattern goes into; the other lists
        // stay empty.
        if (c.kind == kFilterDir) {
            f.SetDirFilterCont({c.pattern});
            f.SetDirFilterCharCase(c.caseless);
        } else {
            f.SetFileFilterCont({c.pattern});
            f.SetFileFilterCharCase(c.caseless);
        }
        EXPECT_EQ(f.PassesFilter(c.text, c.kind), c.passes) << c.pattern << " / " << c.text;
    }
}

// With every list empty, every kind passes. A text then passes only when it matches some include
// entry and no exclude entry, as the "~a.txt" and "a.bak.txt" cases show.
TEST(PassesFilter, IncludeAndExcludeLists) {
    TFFWorkFilters f;
    EXPECT_TRUE(f.PassesFilter("/any/dir", kFilterDir));
    EXPECT_TRUE(f.PassesFilter("any.file", kFilterFile));
    EXPECT_TRUE(f.PassesFilter("123", kFilterSize));

    f.SetFileFilterCont({"*.doc", "*.txt"});
    f.SetFileFilterInCont({"~*", "*.bak.txt"});
    EXPECT_TRUE(f.PassesFilter("a.txt", kFilterFile));
    EXPECT_TRUE(f.PassesFilter("a.doc", kFilterFile));
    EXPECT_FALSE(f.PassesFilter("a.pdf", kFilterFile));
    EXPECT_FALSE(f.PassesFilter("~a.txt", kFilterFile));
    EXPECT_FALSE(f.PassesFilter("a.bak.txt", kFilterFile));
    // File lists do not touch directories, and the reverse.
    EXPECT_TRUE(f.PassesFilter("/x/a.pdf", kFilterDir));

    // The trailing "*" in "*\.cache*" also excludes every folder below .cache, while the "$" after
    // "tmp" lets "tmp2" through. Kinds outside the known three, such as 3 or -1, never pass.
    f.SetDirFilterInCont({"*\\tmp", "*\\.cache*"});
    EXPECT_FALSE(f.PassesFilter("/home/u/tmp", kFilterDir));
    EXPECT_FALSE(f.PassesFilter("/home/u/.cache/x", kFilterDir));
    EXPECT_TRUE(f.PassesFilter("/home/u/tmp2", kFilterDir));
    EXPECT_FALSE(f.PassesFilter("x", 3));
    EXPECT_FALSE(f.PassesFilter("x", -1));
}

// Each setter call fires OnChange once: three list sets and one case flag make 4. Every change
// applies to the very next PassesFilter call.
TEST(PassesFilter, ChangesTakeEffectAndAreAnnounced) {
    TFFWorkFilters f;
    int changes = 0;
    f.OnChange = [&] { ++changes; };
    f.SetFileFilterCont({"a*"});
    EXPECT_TRUE(f.PassesFilter("abc", kFilterFile));
    EXPECT_FALSE(f.PassesFilter("ABC", kFilterFile));
    f.SetFileFilterCharCase(true);
    EXPECT_TRUE(f.PassesFilter("ABC", kFilterFile));
    f.SetFileFilterCont({"b*"});
    EXPECT_FALSE(f.PassesFilter("abc", kFilterFile));
    EXPECT_TRUE(f.PassesFilter("Bcd", kFilterFile));
    f.SetFileFilterCont({"b*", "a*"});
    EXPECT_TRUE(f.PassesFilter("abc", kFilterFile));
    EXPECT_EQ(changes, 4);
}

// Each condition list is paired with sizes and whether each size should pass.
struct SizeCase {
    std::vector<std::string> conditions;
    std::vector<std::pair<long long, bool>> sizes;
};

// A condition splits on single spaces into the field "méret", an operator and a number; only the
// operator's first character counts. Several conditions must all hold, so "> 5" with "< 10" admits
// 6 through 9. Unknown operators, extra or shifted fields and a missing bound fail every size.
// Sizes are signed, so -1 passes "< 10".
TEST(PassesFilter, SizeConditions) {
    const SizeCase cases[] = {
        {{"méret < 10"}, {{9, true}, {10, false}, {-1, true}}},
        {{"méret = 10"}, {{9, false}, {10, true}, {11, false}}},
        {{"méret > 5", "méret < 10"}, {{5, false}, {6, true}, {9, true}, {10, false}}},
        {{"méret >= 5"}, {{5, false}, {6, true}}},  // only the first character counts
        {{"méret ! 10"}, {{1, false}, {10, false}}},
        {{"méret  < 10"}, {{1, false}}},  // a double space shifts the fields
        {{"nagy méret < 10"}, {{1, false}, {100, false}}},
        {{"méret"}, {{0, false}}},
        {{"  méret > 1048576  "}, {{1048577, true}, {1048576, false}}},
    };
    for (const SizeCase& c : cases) {
        TFFWorkFilters f;
        f.SetFilterSize(c.conditions);
        for (auto [size, passes] : c.sizes)
            EXPECT_EQ(f.PassesFilter(std::to_string(size), kFilterSize), passes)
                << c.conditions.front() << " / " << size;
    }
}

// A size text that is no integer throws InputError with this exact message; a bound that is no
// number throws both when filtering and from ValidatePatterns.
TEST(PassesFilter, SizeTextsThatAreNoNumbers) {
    TFFWorkFilters f;
    f.SetFilterSize({"méret < 10"});
    try {
        f.PassesFilter("12k", kFilterSize);
        FAIL() << "no error";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(), "'12k' is not a valid integer value");
    }
    f.SetFilterSize({"méret < tíz"});
    EXPECT_THROW(f.PassesFilter("5", kFilterSize), InputError);
    EXPECT_THROW(f.ValidatePatterns(), InputError);
}

// "zzz" fails the valid exclude entry "ok*", so evaluation reaches the invalid entry, whose error
// text must quote it in double quotes.
TEST(PassesFilter, InvalidPatternNamesItself) {
    for (const char* bad : {"(abc", "name[", "a{2,1}"}) {
        TFFWorkFilters f;
        f.SetFileFilterInCont({"ok*", bad});
        try {
            f.PassesFilter("zzz", kFilterFile);
            ADD_FAILURE() << bad << ": no error";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + bad + "\""), std::string::npos)
                << e.what();
        }
        EXPECT_THROW(f.ValidatePatterns(), Error) << bad;
    }
}

// The nested alternations backtrack heavily against 60 "a"s with no "c", so the only allowed
// outcomes are no match or an Error that names the pattern.
TEST(PassesFilter, PathologicalPatternEndsWithAnError) {
    TFFWorkFilters f;
    f.SetFileFilterCont({"(a|aa)+(a|aa)+(a|aa)+(a|aa)+c"});
    const std::string name(60, 'a');
    // Either an answer or the engine's limit as an error; never a hang.
    try {
        EXPECT_FALSE(f.PassesFilter(name, kFilterFile));
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("(a|aa)"), std::string::npos);
    }
}

}  // namespace
}  // namespace pellmar
