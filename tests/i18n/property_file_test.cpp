/*
 * Tests for reading and writing property files, from raw text lines to merged per-window entries.
 * A line is cut into key and value at its first "=". The value splits into seven
 * separator-delimited fields, and ParsePropertyEntry turns those fields into optional members.
 * WindowProperties applies the inherited section and then the window's own section, and looks keys
 * up lazily, so a bad number surfaces at Lookup. The writing tests build a value from fields and
 * check that it reads back, and that WritePropertyValue only touches an existing section and
 * honours its replace flag.
 */
#include "i18n/property_file.h"

#include <gtest/gtest.h>

#include <string>

#include "common/errors.h"
#include "common/string_holder.h"
#include "i18n/hint_wrap.h"
#include "i18n/i18n_test_support.h"

namespace pellmar {
namespace {

using i18n_test::ErrorOf;
using i18n_test::kLanguages;

// Builds a holder from literal text, so a test can state its whole file inline with CR LF line
// ends.
TStringHolder Holder(const std::string& text) {
    TStringHolder h;
    h.LoadText(text);
    return h;
}

// A failed load is reported against the fixture's relative path, but the empty holder is still
// returned, so the test goes on and fails on its lookups.
TStringHolder LoadFixture(const std::string& relative) {
    TStringHolder h;
    EXPECT_TRUE(h.LoadFile(kLanguages + "/" + relative)) << relative;
    return h;
}

TEST(PropertyLine, KeyBeforeFirstEqualsValueUpToTheSecond) {
    struct Case {
        const char* line;
        const char* key;
        const char* value;
    } cases[] = {
        {"BtnOK = &OK¦?¦?¦?¦?¦?¦?¦", "BtnOK", "&OK¦?¦?¦?¦?¦?¦?¦"},
        {"  Label1=Size = big¦?¦", "Label1", "Size"},  // a caption with "=" is cut
        {"Empty = ", "Empty", ""},
        {" = value", "", "value"},
    };
    for (const auto& c : cases) {
        // For "  Label1=Size = big¦?¦" the key is "Label1" and the value is "Size", trimmed and
        // cut at the second "=".
        auto parsed = ParsePropertyLine(c.line);
        ASSERT_TRUE(parsed) << c.line;
        EXPECT_EQ(parsed->key, c.key) << c.line;
        EXPECT_EQ(parsed->value, c.value) << c.line;
    }
    EXPECT_FALSE(ParsePropertyLine("no equals sign"));
}

TEST(PropertyLine, SplitsSevenFieldsMissingOnesEmpty) {
    // Only two fields are present here, so fields 2 to 6 come back as empty strings rather than as
    // the none-string.
    auto f = SplitPropertyFields("OK¦?¦", "¦");
    EXPECT_EQ(f[0], "OK");
    EXPECT_EQ(f[1], "?");
    for (std::size_t k = 2; k < kPropTypeCount; ++k)
        EXPECT_EQ(f[k], "") << k;
    // Adjacent separators give an empty field, and the eighth piece "surplus" has no slot and is
    // dropped.
    auto g = SplitPropertyFields("a¦¦c¦d¦e¦f¦g¦surplus¦", "¦");
    EXPECT_EQ(g[1], "");
    EXPECT_EQ(g[6], "g");
    // Windows-1250 "¦" (byte 0xA6) is the UTF-8 pair C2 A6 once the file is
    // decoded; a lone byte A6 inside another character never splits.
    auto h = SplitPropertyFields("x\xC2\xA6y", "\xC2\xA6");
    EXPECT_EQ(h[0], "x");
    EXPECT_EQ(h[1], "y");
}

TEST(PropertyEntry, OkLineSetsOnlyTheCaptionAndClearsTheShortcut) {
    PropertyEntry e = ParsePropertyEntry("OK¦?¦");
    EXPECT_EQ(e.caption, "OK");
    // A "?" hint is the none-string, so the hint stays unset and an inherited one can show
    // through.
    EXPECT_FALSE(e.hint);
    ASSERT_TRUE(e.shortCut);
    EXPECT_EQ(*e.shortCut, "");  // no key name: a menu item or action loses its shortcut
    EXPECT_FALSE(e.origin);
    EXPECT_FALSE(e.helpContext);
    EXPECT_FALSE(e.tag);
    EXPECT_FALSE(e.tagWithoutHelpContext);
    EXPECT_FALSE(e.imageIndex);
}

TEST(PropertyEntry, FieldsAreTrimmedExceptTheHint) {
    // Fields map in order to caption, hint, shortcut, origin, help context, tag and image index;
    // "+4" reads as 4, and help context 12 also fills tagWithoutHelpContext while tag holds -3.
    PropertyEntry e = ParsePropertyEntry(" &Save ¦ Saves. ¦ Ctrl+S ¦ orig ¦ 12 ¦ -3 ¦ +4 ¦");
    EXPECT_EQ(e.caption, "&Save");
    EXPECT_EQ(e.hint, " Saves. ");
    EXPECT_EQ(e.shortCut, "Ctrl+S");
    EXPECT_EQ(e.origin, "orig");
    EXPECT_EQ(e.helpContext, 12);
    EXPECT_EQ(e.tag, -3);
    EXPECT_EQ(e.tagWithoutHelpContext, 12);
    EXPECT_EQ(e.imageIndex, 4);
    // The none-string is matched ignoring case and blanks, for every field.
    PropertyEntry none = ParsePropertyEntry(" ? ¦ ? ¦?¦?¦?¦?¦?¦");
    EXPECT_FALSE(none.caption);
    EXPECT_FALSE(none.hint);
    // Even as a none-string, the shortcut field yields an empty shortcut, never an unset one.
    EXPECT_EQ(none.shortCut, "");
}

TEST(PropertyEntry, HintShortPartIsWrappedLongPartIsNot) {
    // Each part is 60 characters, with a period after the first 29.
    std::string shortPart = std::string(29, 'a') + "." + std::string(30, 'b');
    std::string longPart = std::string(29, 'l') + "." + std::string(30, 'm');
    PropertyEntry e = ParsePropertyEntry("Cap¦" + shortPart + "|" + longPart + "¦?¦");
    // Only the text before "|" gets a CR LF after its period; the text after "|" has the same
    // shape and is left as it is.
    EXPECT_EQ(e.hint, std::string(29, 'a') + ".\r\n" + std::string(30, 'b') + "|" + longPart);
}

TEST(PropertyEntry, NumericFieldsThatDoNotReadAreErrors) {
    // The sixth field (the tag) here is "abc", the fifth (help context) next is "1.5", and the
    // seventh (image index) last is "99999999999", which is past the 32-bit int range.
    EXPECT_EQ(ErrorOf([] { ParsePropertyEntry("?¦?¦?¦?¦?¦abc¦?¦"); }),
              "'abc' is not a valid integer value");
    EXPECT_EQ(ErrorOf([] { ParsePropertyEntry("?¦?¦?¦?¦1.5¦?¦?¦"); }),
              "'1.5' is not a valid integer value");
    EXPECT_EQ(ErrorOf([] { ParsePropertyEntry("?¦?¦?¦?¦?¦?¦99999999999¦"); }),
              "'99999999999' is not a valid integer value");
}

TEST(PropertyEntry, ConversionsOfPropertyTexts) {
    // Blanks around the number are allowed, and the smallest 32-bit value reads without overflow.
    EXPECT_EQ(ParsePropertyInteger(" -2147483648 "), -2147483648LL);
    EXPECT_EQ(ParsePropertyInteger("+7"), 7);
    EXPECT_DOUBLE_EQ(ParsePropertyFloat("2.5"), 2.5);
    EXPECT_DOUBLE_EQ(ParsePropertyFloat(" -1e3 "), -1000.0);
    EXPECT_DOUBLE_EQ(ParsePropertyFloat("+.5"), 0.5);
    // The message quotes the input verbatim, so the empty text gives "'' is not a valid floating
    // point value".
    for (const char* bad : {"", "2,5", "inf", "nan", "--1", "+-1", "1e999", "0x10", "1.5x"})
        EXPECT_EQ(ErrorOf([&] { ParsePropertyFloat(bad); }),
                  "'" + std::string(bad) + "' is not a valid floating point value")
            << bad;
}

TEST(PropertyEntry, OnlyTheSavedTypesAreApplied) {
    PropLoaderSettings captionOnly;
    // With only the caption type saved, even the shortcut, which is otherwise always set, stays
    // unset.
    captionOnly.SavePropertyTypes.fill(false);
    captionOnly.SavePropertyTypes[static_cast<int>(TPropType::prtCaption)] = true;
    // The bad tag is not read at all when tags are not applied.
    PropertyEntry e = ParsePropertyEntry("OK¦Hint¦Ctrl+O¦?¦?¦abc¦?¦", captionOnly);
    EXPECT_EQ(e.caption, "OK");
    EXPECT_FALSE(e.hint);
    EXPECT_FALSE(e.shortCut);
    EXPECT_FALSE(e.tag);
}

TEST(WindowProperties, InheritedEntriesFirstThenTheWindowsOwn) {
    WindowProperties props(LoadFixture("English/Components.ini"), "TFBackup");
    auto ok = props.Lookup("BtnOK");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->caption, "Start");            // own section wins
    EXPECT_EQ(ok->hint, "Accept the changes");  // own "?" keeps the inherited hint
    EXPECT_EQ(ok->shortCut, "");                // own entry names no key: cleared
    EXPECT_EQ(ok->tag, 5);

    auto cancel = props.Lookup("BtnCancel");  // only inherited
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->caption, "Cancel");

    auto window = props.Lookup("TFBackup");  // the window under its class name
    ASSERT_TRUE(window);
    EXPECT_EQ(window->caption, "Backup sessions");

    auto frame = props.Lookup("TFRMGridSess");  // every frame of the class shares it
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->hint, "Sessions of the repository");

    EXPECT_FALSE(props.Lookup("NotThere"));
    EXPECT_FALSE(props.Lookup("btnOk"));  // keys compare exactly
}

TEST(WindowProperties, HelpContextReplacesTheTagOfTheSamePassOnly) {
    // Inherited sets help context 12 (the tag of a control without one);
    // the window's own section then sets the tag 40, which wins.
    WindowProperties props(LoadFixture("English/Components.ini"), "TFBackup");
    // Lookup merges both passes for SB1: help context from the inherited section, tag and image
    // index from the window's own.
    auto sb = props.Lookup("SB1");
    ASSERT_TRUE(sb);
    EXPECT_EQ(sb->helpContext, 12);
    EXPECT_EQ(sb->tag, 40);
    EXPECT_EQ(sb->tagWithoutHelpContext, 40);
    EXPECT_EQ(sb->imageIndex, 3);

    WindowProperties other(LoadFixture("English/Components.ini"), "TFRestore");
    // A window whose own section sets no tag for SB1 keeps the inherited help context 12 as its
    // tagWithoutHelpContext.
    EXPECT_EQ(other.Lookup("SB1")->tagWithoutHelpContext, 12);
    // Without TFBackup's overrides, BtnOK shows the inherited caption and keeps its shortcut.
    EXPECT_EQ(other.Lookup("BtnOK")->caption, "OK");
    EXPECT_EQ(other.Lookup("BtnOK")->shortCut, "Ctrl+O");
}

TEST(WindowProperties, SectionNamesIgnoreCaseFirstKeyWins) {
    // Section headers match the window name ignoring case, a repeated key keeps its first value,
    // and an empty line ends the section.
    WindowProperties props(
        Holder("[INHERITED]\r\nA = one¦\r\nA = two¦\r\n\r\nB = after the end¦\r\n"
               "[tfbackup]\r\nC = three¦\r\n"),
        "TFBackup");
    EXPECT_EQ(props.Lookup("A")->caption, "one");
    EXPECT_FALSE(props.Lookup("B"));  // an empty line ends the section
    EXPECT_EQ(props.Lookup("C")->caption, "three");
    // A holder with no sections gives a window with no entries at all.
    EXPECT_TRUE(WindowProperties(Holder(""), "TFBackup").Empty());
}

TEST(WindowProperties, AWindows1250FileReadsLikeAUtf8One) {
    WindowProperties props(LoadFixture("Magyar/Components.ini"), "TFBackup");
    auto ok = props.Lookup("BtnOK");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->caption, "Rendben");
    EXPECT_EQ(ok->hint, "Elfogadás");
    EXPECT_EQ(props.Lookup("TFBackup")->caption, "Mentési folyamatok");
}

TEST(WindowProperties, ABadNumberFailsTheLookup) {
    // Construction succeeds; the bad image index "x1" is only read, and rejected, when SE1 is
    // looked up.
    WindowProperties props(Holder("[TFBackup]\r\nSE1 = ?¦?¦?¦?¦?¦?¦x1¦\r\n"), "TFBackup");
    EXPECT_EQ(ErrorOf([&] { props.Lookup("SE1"); }), "'x1' is not a valid integer value");
}

TEST(PropertyWriting, BuildsValuesThatReadBack) {
    // RemoveLineBreaks turns "Accept.\r\nNow|Long" into "Accept.Now|Long"; each unset field is
    // written as "?", and every field is followed by the separator.
    std::array<std::optional<std::string>, kPropTypeCount> fields{
        "&OK",       RemoveLineBreaks("Accept.\r\nNow|Long"), "Ctrl+O", std::nullopt, "7", "8",
        std::nullopt};
    std::string value = BuildPropertyValue(fields);
    EXPECT_EQ(value, "&OK¦Accept.Now|Long¦Ctrl+O¦?¦7¦8¦?¦");
    auto line = ParsePropertyLine("BtnOK = " + value);
    ASSERT_TRUE(line);
    PropertyEntry e = ParsePropertyEntry(line->value);
    EXPECT_EQ(e.caption, "&OK");
    EXPECT_EQ(e.hint, "Accept.Now|Long");
    EXPECT_EQ(e.helpContext, 7);
    EXPECT_EQ(e.tag, 8);
    // The trailing unset field was written as "?", so no image index reads back.
    EXPECT_FALSE(e.imageIndex);

    PropLoaderSettings captionOnly;
    captionOnly.SavePropertyTypes.fill(false);
    captionOnly.SavePropertyTypes[0] = true;
    // Types not saved are written as the none-string even when their field holds a value.
    EXPECT_EQ(BuildPropertyValue(fields, captionOnly), "&OK¦?¦?¦?¦?¦?¦?¦");
}

TEST(PropertyWriting, WritesOnlyWhereItMay) {
    TStringHolder file = Holder("[TFBackup]\r\nBtnOK = Old¦\r\n[Other]\r\n");
    // With replace false, an existing key keeps its old value.
    WritePropertyValue(file, "TFBackup", "BtnOK", "New¦", false);
    EXPECT_EQ(file.ReadValue("TFBackup", "BtnOK", ""), "Old¦");  // kept without replace
    WritePropertyValue(file, "TFBackup", "BtnOK", "New¦", true);
    EXPECT_EQ(file.ReadValue("TFBackup", "BtnOK", ""), "New¦");
    // A value equal to the none-string is skipped, so the default "none" comes back.
    WritePropertyValue(file, "TFBackup", "Label1", "?", true);  // the none-string is not written
    EXPECT_EQ(file.ReadValue("TFBackup", "Label1", "none"), "none");
    // With replace false, a key not yet in the section is still added.
    WritePropertyValue(file, "TFBackup", "Label1", "Size¦", false);
    EXPECT_EQ(file.ReadValue("TFBackup", "Label1", ""), "Size¦");
    WritePropertyValue(file, "Missing", "BtnOK", "X¦", true);  // no section, nothing written
    // The count also confirms that the write to a missing section added no line and that the
    // replace of BtnOK rewrote its line instead of appending one.
    EXPECT_EQ(file.Strings.size(), 4u);
}

}  // namespace
}  // namespace pellmar
