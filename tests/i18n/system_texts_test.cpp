/*
 * Checks that the English system text file reads back named sections as lists of lines. A list
 * ends at the next header, a section name matches without regard to case, and a section with no
 * lines gives an empty list. A second test loads a file that does not exist and expects it to fail
 * while the texts loaded before stay readable.
 */
#include "i18n/system_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/string_holder.h"
#include "i18n/i18n_test_support.h"

namespace pellmar {
namespace {

using i18n_test::kLanguages;

TEST(SystemTexts, ReadsNamedSectionsAsLists) {
    TStringHolder holder;
    ASSERT_TRUE(holder.LoadFile(kLanguages + "/English/System.ksh"));
    auto days = holder.GetSection(system_sections::kDayNames);
    ASSERT_EQ(days.size(), 7u);
    EXPECT_EQ(days.front(), "Monday");
    EXPECT_EQ(days.back(), "Sunday");  // the next header ends the list
    EXPECT_EQ(holder.GetSection(system_sections::kEditorTabs),
              (std::vector<std::string>{"Folders", "Filters", "Schedule"}));
    EXPECT_EQ(holder.GetSection("bck_strgrsessions").size(), 1u);  // names ignore case
    EXPECT_TRUE(holder.GetSection(system_sections::kBrowserGrid).empty());
}

TEST(SystemTexts, AMissingFileKeepsTheTextsLoadedBefore) {
    TStringHolder holder;
    ASSERT_TRUE(holder.LoadFile(kLanguages + "/English/System.ksh"));
    EXPECT_FALSE(holder.LoadFile(kLanguages + "/Magyar/System.ksh"));
    EXPECT_EQ(holder.GetSection(system_sections::kFileGridTitles),
              std::vector<std::string>{"Name|Size|Date"});
}

}  // namespace
}  // namespace pellmar
