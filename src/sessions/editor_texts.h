#pragma once
// The captions of the session editor that its logic uses: the field names
// of its validation messages, the grid titles and the item lists. The
// desktop program hands in the captions its language gave the controls.

#include <string>
#include <string_view>
#include <vector>

#include "common/string_holder.h"

namespace pellmar {

struct EditorCaptions {
    std::string Label6 = "Leírás:";
    std::string Label7 = "Forrás könyvtár:";
    std::string Label8 = "Cél könyvtár:";
    std::string Label9 = "Időpont:";
    std::string Label10 = "Nap:";
    std::string Label11 = "hetenként";
    std::string Label12 = "óránként";
    std::string FlatGroupBox3 = " Hónap napján ";
    std::string LMirror = "Tükör:";
    std::string LMinFree = "Szabad hely a célon:";
    // Items of CBFilterCont, ChLBRepeatWeekly and the tab captions.
    std::vector<std::string> filterComparisons{"egyenlő", "kisebb", "nagyobb"};
    std::vector<std::string> weekdayNames{"Hétfő",  "Kedd",    "Szerda",  "Csütörtök",
                                          "Péntek", "Szombat", "Vasárnap"};
    std::vector<std::string> tabCaptions{"Általános", "Szűrő", "Időzítő", "Megtartás"};

    // The item lists from the system text file's sections BCK_STRFILTERCONST,
    // BCK_STRDAYSNAME and BCK_TABS; a missing or empty section keeps the list.
    // A tab a language's section does not name yet keeps its caption.
    void ApplySystemTexts(const TStringHolder& systemTexts);
};

// The titles of the schedule grid (6 columns) and the exception grid (4
// columns) from the captions, lower-cased; column 0 stays empty.
std::vector<std::string> ScheduleGridTitles(const EditorCaptions& captions);
std::vector<std::string> ExceptionGridTitles(const EditorCaptions& captions);

// The captions of the month-day list: "1" ... "31".
const std::vector<std::string>& MonthDayCaptions();

// A label's caption as a field name: trimmed, without its trailing ":".
std::string FieldName(std::string_view caption);

// Lower case for the letters of the languages the system ships (Latin,
// Greek, Cyrillic); other characters are kept.
std::string LowerCaseText(std::string_view utf8);

}  // namespace pellmar
