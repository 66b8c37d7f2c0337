/*
 * Tests TStringHolder, which keeps ini-style lines in Strings: value lookup by section and key,
 * replacing or inserting values, removing and adding sections, and saving and loading files.
 * Holder builds one straight from a list of lines.
 */
#include <gtest/gtest.h>

#include "common/string_holder.h"
#include "support/temp_dir.h"

namespace pellmar {
namespace {

TStringHolder Holder(std::initializer_list<const char*> lines) {
    TStringHolder h;
    for (const char* l : lines)
        h.Strings.emplace_back(l);
    return h;
}

TEST(StringHolder, ReadValueFindsTrimmedKeyIgnoringCaseAndSkipsEmptyValues) {
    TStringHolder h = Holder({"[Other]", "Key = wrong", "", "[GENERAL]", "key =", " KEY = a = b ",
                              "Next = 1", "", "Key = after the section"});
    EXPECT_EQ(h.ReadValue("general", "Key", "dflt"), "a = b");  // only the first "=" separates
    EXPECT_EQ(h.ReadValue("General", "Missing", "dflt"), "dflt");
    EXPECT_EQ(h.ReadValue("Absent", "Key", "dflt"), "dflt");
    // The section is the three lines between its header and the first empty line.
    EXPECT_EQ(h.GetSection("general").size(), 3u);  // ends at the empty line
}

TEST(StringHolder, WriteValueReplacesInsertsOrDoesNothing) {
    TStringHolder h = Holder({"[A]", "x = 1", "", "", "[B]", "y = 2"});
    int writes = 0;
    // The callback runs once per change: three writes, none for the missing section C.
    h.OnStringsWrite = [&] { ++writes; };
    h.WriteValue("A", "x", "9");
    h.WriteValue("a", "z", "3");  // inserted before the next header, after the empty lines
    h.WriteValue("B", "w", "4");  // appended at the end
    h.WriteValue("C", "q", "5");  // no section, nothing written
    EXPECT_EQ(h.Strings,
              (std::vector<std::string>{"[A]", "x = 9", "", "", "z = 3", "[B]", "y = 2", "w = 4"}));
    EXPECT_EQ(writes, 3);
}

TEST(StringHolder, EraseAndAddSection) {
    TStringHolder h = Holder({"[A]", "x = 1", "", "[B]", "y = 2", "[C]"});
    // The existing [B] (matched ignoring case) is removed together with its line up to [C], then
    // "[b]" is appended at the end.
    h.AddSection("b");
    EXPECT_EQ(h.Strings, (std::vector<std::string>{"[A]", "x = 1", "", "[C]", "[b]"}));
    h.EraseSection("missing");
    EXPECT_EQ(h.Strings.size(), 5u);
}

TEST(StringHolder, FilesUseCrLfAndReadWindows1250) {
    testing::TempDir dir;
    TStringHolder h = Holder({"[General]", "EDescript = méret", ""});
    ASSERT_TRUE(h.SaveFile(dir / "f.sss"));
    // Saved as UTF-8 with CRLF line ends, the trailing empty line included.
    EXPECT_EQ(testing::ReadFile(dir / "f.sss"), "[General]\r\nEDescript = m\xC3\xA9ret\r\n\r\n");

    TStringHolder r;
    // A missing file gives false.
    EXPECT_FALSE(r.LoadFile(dir / "none.sss"));
    // The lone 0xE9 byte is not valid UTF-8, so the file is read as Windows-1250 and the value
    // comes back as "méret".
    dir.Write("w.sss", "[General]\r\nEDescript = m\xE9ret\r\n");
    ASSERT_TRUE(r.LoadFile(dir / "w.sss"));
    EXPECT_EQ(r.ReadValue("General", "EDescript", ""), "méret");
}

}  // namespace
}  // namespace pellmar
