// The languages shipped in the repository's languages folder: the list, the
// message files of both languages against the message table, the system
// texts, and the help pages each language names.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/encoding.h"
#include "common/files.h"
#include "common/messages.h"
#include "common/string_holder.h"
#include "i18n/language_paths.h"
#include "i18n/resource_strings.h"
#include "i18n/system_texts.h"
#include "sessions/backup_window.h"
#include "sessions/editor_texts.h"

namespace pellmar {
namespace {

const std::string kShipped = std::string(PELLMAR_SOURCE_DIR) + "/languages";

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Entry {
    std::string name;  // between "@" and "="
    std::string text;
};

std::vector<Entry> EntriesOf(const std::string& path) {
    TStringHolder lines;
    lines.LoadText(DecodeTextFile(Slurp(path)));
    std::vector<Entry> entries;
    for (const auto& line : lines.Strings)
        if (!line.empty() && line.front() == '@')
            entries.push_back({line.substr(1, line.find('=') - 1), DecodeResourceText(line)});
    return entries;
}

// The identifiers of the replaceable block, in table order, read from the
// table itself so a reordered or grown block is noticed.
std::vector<std::string> ReplaceableIds() {
    const std::string def = Slurp(std::string(PELLMAR_SOURCE_DIR) + "/src/common/messages.def");
    const std::string block = def.substr(0, def.find("PELLMAR_MSG_REPLACEABLE_END()"));
    std::vector<std::string> ids;
    const std::regex item(R"(\nPELLMAR_MSG\((\w+),)");  // not the comment's example
    for (auto it = std::sregex_iterator(block.begin(), block.end(), item);
         it != std::sregex_iterator(); ++it)
        ids.push_back((*it)[1]);
    return ids;
}

// The %s, %d and %u of a text in order.
std::string Placeholders(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        char k = text[i + 1];
        if (k == 's' || k == 'd' || k == 'u')
            out += k;
        ++i;
    }
    return out;
}

// Lower-case words of a text: runs of ASCII letters and non-ASCII bytes,
// placeholders left out.
std::vector<std::string> Words(std::string text) {
    text = std::regex_replace(text, std::regex("%[sdu]"), " ");
    std::vector<std::string> words;
    std::string word;
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (std::isalpha(b) || b >= 0x80) {
            word += static_cast<char>(b < 0x80 ? std::tolower(b) : b);
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// Letters that English text never has and Hungarian text often does.
bool HasHungarianLetter(const std::string& text) {
    for (const char* letter :
         {"á", "é", "í", "ó", "ö", "ő", "ú", "ü", "ű", "Á", "É", "Í", "Ó", "Ö", "Ő", "Ú", "Ü", "Ű"})
        if (text.find(letter) != std::string::npos)
            return true;
    return false;
}

LanguagePaths Shipped(const std::string& section) {
    for (const auto& language : ReadLanguageList(kShipped))
        if (language.name == section)
            return PathsOf(language, kShipped);
    ADD_FAILURE() << "no language " << section;
    return {};
}

TEST(ShippedLanguages, TheListNamesHungarianFirstAndEnglishWithFilesThatExist) {
    const auto list = ReadLanguageList(kShipped);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "Magyar");
    EXPECT_EQ(list[1].name, "English");
    for (const auto& language : list) {
        SCOPED_TRACE(language.name);
        const LanguagePaths p = PathsOf(language, kShipped);
        EXPECT_TRUE(FileExists(p.resourceFile)) << p.resourceFile;
        EXPECT_TRUE(FileExists(p.systemTextFile)) << p.systemTextFile;
        EXPECT_TRUE(FileExists(p.helpFile)) << p.helpFile;
    }
}

// The message each entry replaces: the block by position, the later
// messages by name, each at most once. Fails the test on a name that is no
// message after the block or a message named twice.
std::vector<std::size_t> TargetsOf(const std::vector<Entry>& entries) {
    const auto ids = ReplaceableIds();
    std::vector<std::size_t> targets;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i < kReplaceableMessageCount) {
            EXPECT_EQ(entries[i].name, ids[i]) << "entry " << i + 1;
            targets.push_back(i);
            continue;
        }
        const auto id = MessageNamed(entries[i].name);
        EXPECT_TRUE(id) << "\"" << entries[i].name << "\" names no message after the block";
        const auto target = id ? static_cast<std::size_t>(*id) : 0;
        EXPECT_EQ(std::count(targets.begin(), targets.end(), target), 0) << entries[i].name;
        targets.push_back(target);
    }
    return targets;
}

// A translation keeps what the program fills in and the blanks that join a
// text to its neighbours in a log line.
void ExpectSameValues(const std::string& text, const std::string& builtin) {
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(Placeholders(text), Placeholders(builtin));
    EXPECT_EQ(text.front() == ' ', builtin.front() == ' ');
    EXPECT_EQ(text.back() == ' ', builtin.back() == ' ');
}

TEST(ShippedLanguages, TheHungarianMessagesAreTheBuiltInTextsNamedByTheirIdentifiers) {
    const auto entries = EntriesOf(Shipped("Magyar").resourceFile);
    ASSERT_EQ(ReplaceableIds().size(), kReplaceableMessageCount);
    ASSERT_GE(entries.size(), kReplaceableMessageCount);
    const auto targets = TargetsOf(entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string builtin = BuiltinText(static_cast<Msg>(targets[i]));
        SCOPED_TRACE(entries[i].name + ": " + entries[i].text);
        if (i < kReplaceableMessageCount)
            EXPECT_EQ(entries[i].text, builtin);
        else
            ExpectSameValues(entries[i].text, builtin);
    }
}

TEST(ShippedLanguages, TheEnglishMessagesAreCompleteKeepTheirValuesAndLeaveNoHungarian) {
    const auto entries = EntriesOf(Shipped("English").resourceFile);
    const auto ids = ReplaceableIds();
    ASSERT_GE(entries.size(), kReplaceableMessageCount)
        << "one entry per replaceable message, in the table's order";
    const std::size_t count = static_cast<std::size_t>(Msg::Count_);

    // The vocabulary of the Hungarian built-in texts: every message of the
    // block but the few built in English, and the later ones with Hungarian
    // letters; words both languages spell alike are allowed.
    const std::set<std::string> builtInEnglish = {"TipOfTheDay",
                                                  "DidYouKnow",
                                                  "PreviousTip",
                                                  "Close",
                                                  "NextTip",
                                                  "DontShowWindow",
                                                  "TipNumber",
                                                  "Help",
                                                  "ConfirmExit",
                                                  "SessionLabel",
                                                  "SessionCountOutOfRange",
                                                  "SessionFileNotFound"};
    auto isHungarian = [&](std::size_t i) {
        return i < ids.size() ? !builtInEnglish.count(ids[i])
                              : HasHungarianLetter(BuiltinText(static_cast<Msg>(i)));
    };
    const std::set<std::string> allowed = {"a"};
    std::set<std::string> hungarian;
    for (std::size_t i = 0; i < count; ++i)
        if (isHungarian(i))
            for (const auto& w : Words(BuiltinText(static_cast<Msg>(i))))
                if (!allowed.count(w))
                    hungarian.insert(w);
    ASSERT_TRUE(hungarian.count("sikertelen"));

    const std::vector<std::size_t> positions = TargetsOf(entries);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const std::string& text = entries[k].text;
        SCOPED_TRACE(entries[k].name + ": " + text);
        ExpectSameValues(text, BuiltinText(static_cast<Msg>(positions[k])));
        EXPECT_FALSE(HasHungarianLetter(text));
        for (const auto& w : Words(text))
            EXPECT_FALSE(hungarian.count(w)) << "Hungarian word \"" << w << "\"";
    }

    // Every Hungarian message after the block has its English text.
    for (std::size_t i = kReplaceableMessageCount; i < count; ++i) {
        if (isHungarian(i)) {
            EXPECT_EQ(std::count(positions.begin(), positions.end(), i), 1)
                << "no English for \"" << BuiltinText(static_cast<Msg>(i)) << "\"";
        }
    }

    // Size filter entries are the size word, an operator and a number,
    // split at blanks.
    EXPECT_EQ(Words(entries[static_cast<std::size_t>(Msg::SizeWord)].text).size(), 1u);
}

TEST(ShippedLanguages, TheHungarianSystemTextsAreTheBuiltInOnes) {
    TStringHolder hu;
    hu.LoadFile(Shipped("Magyar").systemTextFile);
    EXPECT_EQ(hu.GetSection(system_sections::kSessionGridTitles), DefaultSessionGridTitles());
    const EditorCaptions builtIn;
    EXPECT_EQ(hu.GetSection(system_sections::kSizeComparisons), builtIn.filterComparisons);
    EXPECT_EQ(hu.GetSection(system_sections::kDayNames), builtIn.weekdayNames);
    EXPECT_EQ(hu.GetSection(system_sections::kEditorTabs), builtIn.tabCaptions);
}

TEST(ShippedLanguages, TheEnglishSystemTextsHaveEverySectionShapedAsTheHungarian) {
    TStringHolder hu, en;
    hu.LoadFile(Shipped("Magyar").systemTextFile);
    en.LoadFile(Shipped("English").systemTextFile);
    auto fields = [](const std::string& line) { return std::count(line.begin(), line.end(), '|'); };
    for (std::string_view name : system_sections::kAll) {
        const std::string section(name);
        SCOPED_TRACE(section);
        const auto huLines = hu.GetSection(section);
        const auto enLines = en.GetSection(section);
        EXPECT_NE(Slurp(Shipped("English").systemTextFile).find("[" + section + "]"),
                  std::string::npos);
        ASSERT_EQ(enLines.size(), huLines.size());
        for (std::size_t i = 0; i < enLines.size(); ++i) {
            EXPECT_EQ(fields(enLines[i]), fields(huLines[i])) << enLines[i];
            EXPECT_FALSE(HasHungarianLetter(enLines[i])) << enLines[i];
            // A title list shows the same columns: a blank stays blank.
            EXPECT_EQ(enLines[i].empty(), huLines[i].empty());
        }
    }
}

TEST(ShippedLanguages, EveryHelpPageLinksOnlyToPagesThatExist) {
    for (const char* section : {"Magyar", "English"}) {
        SCOPED_TRACE(section);
        const std::string index = Shipped(section).helpFile;
        const std::string folder = FolderOf(index);
        std::set<std::string> seen, queue{index};
        while (!queue.empty()) {
            const std::string page = *queue.begin();
            queue.erase(queue.begin());
            if (!seen.insert(page).second)
                continue;
            const std::string html = Slurp(page);
            ASSERT_FALSE(html.empty()) << page;
            EXPECT_NE(html.find("<title>"), std::string::npos) << page;
            const std::regex link(R"(href="([^"#:]*)(#[^"]*)?")");
            for (auto it = std::sregex_iterator(html.begin(), html.end(), link);
                 it != std::sregex_iterator(); ++it) {
                const std::string target = (*it)[1];
                if (target.empty())
                    continue;
                const std::string path = JoinPath(folder, target);
                EXPECT_TRUE(FileExists(path)) << page << " links to " << target;
                if (!FileExists(path) || !target.ends_with(".html"))
                    continue;
                queue.insert(path);
                if (const std::string anchor = (*it)[2]; !anchor.empty()) {
                    EXPECT_NE(Slurp(path).find("id=\"" + anchor.substr(1) + "\""),
                              std::string::npos)
                        << page << " links to " << target << anchor;
                }
            }
        }
        EXPECT_GE(seen.size(), 5u) << "index and a page per subject";
    }
}

}  // namespace
}  // namespace pellmar
