/*
 * Converts between a SessionRecord and the lines of its session file. The file has a General
 * section of "key = value" lines, one section of bare lines per filter list, and one section of
 * numbered rows per grid. BuildSessionFile runs CheckStorable first, so no lines are built from a
 * value that would read back differently. ReadSessionFile reads every key with a default, so a
 * file that lacks keys still loads, while a present value that does not convert raises InputError.
 * Flags are written as "-1"/"0" and read by the looser ReadFlag rule.
 */
#include "sessions/session_file.h"

#include "common/datetime.h"
#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"

namespace pellmar {

namespace {

const char* const kGeneral = "General";
// The UTF-8 bytes of the broken bar, which ends every grid cell, so a cell may not contain it.
const char* const kSeparator = "\xC2\xA6";  // "¦"

bool HasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

void CheckValue(const char* key, const std::string& value) {
    if (HasLineBreak(value))
        throw UnstorableValue(key, Message(Msg::ValueHasLineBreak, {key}));
}

void CheckList(const char* key, const std::vector<std::string>& list) {
    for (const auto& entry : list) {
        CheckValue(key, entry);
        // Each entry becomes a bare line of its section, and a line starting with "[" would be
        // taken for a section header, so such an entry would not come back as written, and neither
        // would an empty one.
        if (entry.empty() || entry.front() == '[')
            throw UnstorableValue(key, Message(Msg::ValueStartsWithBracket, {entry, key}));
    }
}

void CheckGrid(const char* key, const std::vector<GridRow>& rows) {
    for (const auto& row : rows)
        for (const auto& cell : row) {
            CheckValue(key, cell);
            if (cell.find(kSeparator) != std::string::npos)
                throw UnstorableValue(key, Message(Msg::ValueHasLineBreak, {key}));
        }
}

void CheckFolder(const char* key, const std::string& value) {
    CheckValue(key, value);
    // Only the first and last bytes are tested; an empty value passes.
    if (!value.empty() && (static_cast<unsigned char>(value.front()) <= 32 ||
                           static_cast<unsigned char>(value.back()) <= 32))
        throw UnstorableValue(key, Message(Msg::ValueHasEdgeBlanks, {key}));
}

// Every cell is followed by the separator, the last one too. Missing cells are written empty and
// cells past `columns` are dropped. Example with 3 columns: {"a","b"} becomes "a¦b¦¦".
std::string RowText(const GridRow& row, int columns) {
    std::string line;
    for (int k = 0; k < columns; ++k) {
        if (k < static_cast<int>(row.size()))
            line += row[static_cast<std::size_t>(k)];
        line += kSeparator;
    }
    return line;
}

void WriteList(TStringHolder& h, const char* name, const std::vector<std::string>& list) {
    h.AddSection(name);
    for (const auto& entry : list)
        h.Strings.push_back(entry);
    // The empty line closes the list's section.
    h.Strings.emplace_back();
}

void WriteGrid(TStringHolder& h, const char* name, const std::vector<GridRow>& rows, int columns) {
    h.AddSection(name);
    // An empty grid is still written as row 1 of blank cells, which matches the blank first row
    // ReadGrid starts from.
    if (rows.empty()) {
        h.Strings.push_back("1 = " + RowText(GridRow(static_cast<std::size_t>(columns)), columns));
        return;
    }
    for (std::size_t i = 0; i < rows.size(); ++i)
        h.Strings.push_back(std::to_string(i + 1) + " = " + RowText(rows[i], columns));
}

std::vector<GridRow> ReadGrid(const TStringHolder& h, const char* name, int columns) {
    // Reads keys "1", "2", ... up to the first blank value, so a gap ends the grid. A new row is
    // appended only when the last row's first cell is filled. The first value fills the starting
    // blank row, and a value whose first cell is blank is replaced by the next value. Example: "1
    // = 08:00¦…" fills row 0, and "2 = …" appends row 1.
    std::vector<GridRow> rows{GridRow(static_cast<std::size_t>(columns))};
    for (int p = 1;; ++p) {
        std::string value = h.ReadValue(name, std::to_string(p), "");
        if (IsBlank(value))
            break;
        if (!IsBlank(rows.back()[0]))
            rows.emplace_back(static_cast<std::size_t>(columns));
        GridRow& row = rows.back();
        for (int k = 0; k < columns; ++k)
            row[static_cast<std::size_t>(k)] = SplitField(value, kSeparator, k);
    }
    return rows;
}

int ReadInt(const TStringHolder& h, const char* key, const char* def) {
    // The value is parsed as long long and then bounded to 32 bits before the narrowing; `def` is
    // the text used when the key is missing.
    long long v = ReadInteger(h.ReadValue(kGeneral, key, def));
    if (v < INT32_MIN || v > INT32_MAX)
        throw InputError(Message(Msg::NotValidInteger, {std::to_string(v)}));
    return static_cast<int>(v);
}

}  // namespace

std::string FlagText(bool on) {
    return on ? "-1" : "0";
}

bool ReadFlag(const std::string& text) {
    // Numbers are tried first: "0" is off, while "-1" and "5" are on. "TRUE" is on, and "yes"
    // throws.
    long long v = 0;
    if (TryParseInt(text, v))
        return v != 0;
    if (EqualsNoCaseAscii(text, "true"))
        return true;
    if (EqualsNoCaseAscii(text, "false"))
        return false;
    throw InputError(Message(Msg::NotValidBoolean, {text}));
}

long long ReadInteger(const std::string& text) {
    long long v = 0;
    if (!TryParseInt(text, v))
        throw InputError(Message(Msg::NotValidInteger, {text}));
    return v;
}

void CheckStorable(const SessionRecord& r) {
    CheckValue("EDirFilterCont", r.EDirFilterCont);
    CheckValue("EDirFilterInCont", r.EDirFilterInCont);
    CheckValue("EFileFilterCont", r.EFileFilterCont);
    CheckValue("EFileFilterInCont", r.EFileFilterInCont);
    CheckValue("EDescript", r.EDescript);
    CheckFolder("ESourceDir", r.ESourceDir);
    CheckFolder("EDestDir", r.EDestDir);
    CheckValue("DTPTimeStart", r.DTPTimeStart);
    CheckValue("ELastExecute", r.ELastExecute);
    CheckValue("ENextExecute", r.ENextExecute);
    CheckList("LBDirFilterCont", r.LBDirFilterCont);
    CheckList("LBDirFilterInCont", r.LBDirFilterInCont);
    CheckList("LBFileFilterCont", r.LBFileFilterCont);
    CheckList("LBFileFilterInCont", r.LBFileFilterInCont);
    CheckList("LBFilterSize", r.LBFilterSize);
    CheckGrid("FRMGridSessTimeSt", r.FRMGridSessTimeSt);
    CheckGrid("FRMGridSessTimeStExc", r.FRMGridSessTimeStExc);
}

TStringHolder BuildSessionFile(const SessionRecord& r) {
    // The check runs before any line is built, so a failing record yields no partial text.
    CheckStorable(r);
    TStringHolder h;
    h.AddSection(kGeneral);
    auto put = [&](const char* key, const std::string& value) {
        // Every value gets its own line, also an empty one, in control order.
        h.Strings.push_back(std::string(key) + " = " + value);
    };
    // The order of these calls is the order of the lines in the General section.
    put("EDirFilterCont", r.EDirFilterCont);
    put("EDirFilterInCont", r.EDirFilterInCont);
    put("ChBDirFilterCharC", FlagText(r.ChBDirFilterCharC));
    put("EFileFilterCont", r.EFileFilterCont);
    put("EFileFilterInCont", r.EFileFilterInCont);
    put("ChBFileFilterCharC", FlagText(r.ChBFileFilterCharC));
    put("SEFilterSize", std::to_string(r.SEFilterSize));
    put("CBFilterCont", std::to_string(r.CBFilterCont));
    put("CBFilterSize", std::to_string(r.CBFilterSize));
    put("ChBactive", FlagText(r.ChBactive));
    put("EDescript", r.EDescript);
    put("ESourceDir", r.ESourceDir);
    put("EDestDir", r.EDestDir);
    put("SERepeatHourly", std::to_string(r.SERepeatHourly));
    put("DTPTimeStart", r.DTPTimeStart);
    put("SERepeatWeekly", std::to_string(r.SERepeatWeekly));
    put("ChLBRepeatWeekly", std::to_string(r.ChLBRepeatWeekly));
    put("ChLBRepeatMDays", std::to_string(r.ChLBRepeatMDays));
    put("ChBAllSet", FlagText(r.ChBAllSet));
    put("ELastExecute", r.ELastExecute);
    put("ENextExecute", r.ENextExecute);
    WriteList(h, "LBDirFilterCont", r.LBDirFilterCont);
    WriteList(h, "LBDirFilterInCont", r.LBDirFilterInCont);
    WriteList(h, "LBFileFilterCont", r.LBFileFilterCont);
    WriteList(h, "LBFileFilterInCont", r.LBFileFilterInCont);
    WriteList(h, "LBFilterSize", r.LBFilterSize);
    WriteGrid(h, "FRMGridSessTimeSt", r.FRMGridSessTimeSt, kScheduleColumns);
    WriteGrid(h, "FRMGridSessTimeStExc", r.FRMGridSessTimeStExc, kExceptionColumns);
    return h;
}

SessionRecord ReadSessionFile(const TStringHolder& h) {
    SessionRecord r;
    auto text = [&](const char* key) { return h.ReadValue(kGeneral, key, ""); };
    // A missing flag reads as on.
    auto flag = [&](const char* key) { return ReadFlag(h.ReadValue(kGeneral, key, "true")); };
    r.EDirFilterCont = text("EDirFilterCont");
    r.EDirFilterInCont = text("EDirFilterInCont");
    r.ChBDirFilterCharC = flag("ChBDirFilterCharC");
    r.EFileFilterCont = text("EFileFilterCont");
    r.EFileFilterInCont = text("EFileFilterInCont");
    r.ChBFileFilterCharC = flag("ChBFileFilterCharC");
    r.SEFilterSize = ReadInt(h, "SEFilterSize", "1");
    r.CBFilterCont = ReadInt(h, "CBFilterCont", "0");
    r.CBFilterSize = ReadInt(h, "CBFilterSize", "0");
    r.ChBactive = flag("ChBactive");
    r.EDescript = text("EDescript");
    r.ESourceDir = text("ESourceDir");
    r.EDestDir = text("EDestDir");
    r.SERepeatHourly = ReadInt(h, "SERepeatHourly", "0");
    // A missing start time reads as "00:00". Any time is parsed and rewritten as "hh:nn", so the
    // record holds the editor's form.
    std::string start = h.ReadValue(kGeneral, "DTPTimeStart", "00:00");
    auto t = ParseTimeOfDay(start);
    if (!t)
        throw InputError(Message(Msg::NotValidTime, {start}));
    r.DTPTimeStart = FormatDateTime("hh:nn", *t);
    r.SERepeatWeekly = ReadInt(h, "SERepeatWeekly", "1");
    // Read with ReadInteger directly, so ReadInt's 32-bit range check does not apply.
    r.ChLBRepeatWeekly = ReadInteger(h.ReadValue(kGeneral, "ChLBRepeatWeekly", "0"));
    r.ChLBRepeatMDays = ReadInteger(h.ReadValue(kGeneral, "ChLBRepeatMDays", "0"));
    r.ChBAllSet = flag("ChBAllSet");
    r.ELastExecute = text("ELastExecute");
    r.ENextExecute = text("ENextExecute");
    // List sections are taken as their lines.
    r.LBDirFilterCont = h.GetSection("LBDirFilterCont");
    r.LBDirFilterInCont = h.GetSection("LBDirFilterInCont");
    r.LBFileFilterCont = h.GetSection("LBFileFilterCont");
    r.LBFileFilterInCont = h.GetSection("LBFileFilterInCont");
    r.LBFilterSize = h.GetSection("LBFilterSize");
    r.FRMGridSessTimeSt = ReadGrid(h, "FRMGridSessTimeSt", kScheduleColumns);
    r.FRMGridSessTimeStExc = ReadGrid(h, "FRMGridSessTimeStExc", kExceptionColumns);
    return r;
}

}  // namespace pellmar
