#include "i18n/system_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/string_holder.h"

namespace pellmar {
namespace {

const std::string kLanguages = std::string(PELLMAR_TEST_DATA) + "/i18n/languages";

TEST(SystemTexts, ReadsNamedSectionsAsLists) {
    TStringHolder holder;
    ASSERT_TRUE(LoadSystemTexts(holder, kLanguages + "/English/System.ksh"));
    auto days = SystemTextList(holder, system_sections::kDayNames);
    ASSERT_EQ(days.size(), 7u);
    EXPECT_EQ(days.front(), "Monday");
    EXPECT_EQ(days.back(), "Sunday");  // the next header ends the list
    EXPECT_EQ(SystemTextList(holder, system_sections::kEditorTabs),
              (std::vector<std::string>{"Folders", "Filters", "Schedule"}));
    EXPECT_EQ(SystemTextList(holder, "bck_strgrsessions").size(), 1u);  // names ignore case
    EXPECT_TRUE(SystemTextList(holder, system_sections::kBrowserGrid).empty());
}

TEST(SystemTexts, AMissingFileKeepsTheTextsLoadedBefore) {
    TStringHolder holder;
    ASSERT_TRUE(LoadSystemTexts(holder, kLanguages + "/English/System.ksh"));
    EXPECT_FALSE(LoadSystemTexts(holder, kLanguages + "/Magyar/System.ksh"));
    EXPECT_EQ(SystemTextList(holder, system_sections::kFileGridTitles),
              std::vector<std::string>{"Name|Size|Date"});
}

}  // namespace
}  // namespace pellmar
