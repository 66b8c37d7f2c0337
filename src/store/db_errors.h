#pragma once
// The table engine's error codes and the exceptions that carry their fixed
// English messages. A message names the file and, where known, the reason:
//   "DsPdxTable1: Invalid database file "/x/dirnames.dda" (check word 1 ...)"
// The component prefix is added when the owning table has a name.

#include <string>

namespace pellmar {

enum class DbCode : int {
    AccessDenied = 1,
    CannotOpenFile = 2,
    CannotSeekFile = 3,
    CannotReadFile = 4,
    CannotCreateFile = 5,
    CannotWriteFile = 6,
    RecordNotFound = 15,
    FieldNotFound = 16,
    DeletedRecord = 19,
    TableReadOnly = 20,
    TableBusy = 24,
    NotCurrentRecord = 27,
    BeginOfFile = 29,
    EndOfFile = 30,
    TooManyFields = 37,
    TableCrypted = 40,
    InvalidHandle = 42,
    InvalidParameter = 45,
    InvalidDatabaseFile = 48,
    InvalidFieldType = 54,
    InvalidFieldName = 55,
    InvalidFieldSize = 56,
    InvalidEncryption = 59,
};

// The fixed message of an engine code (1-61); empty for others.
std::string DbCodeText(int code);

// "<owner>: <text>" when the owner has a name, else the text alone.
std::string WithOwner(const std::string& owner, const std::string& text);

// Builds the full message of an engine failure: the code's text, the file
// in quotes when given, and the reason in parentheses when given.
std::string DbMessage(const std::string& owner, DbCode code, const std::string& file,
                      const std::string& reason = {});

// Throws CorruptError for damage in a stored table (bad header, fields,
// truncation) and Error for everything else.
[[noreturn]] void ThrowDbError(const std::string& owner, DbCode code, const std::string& file,
                               const std::string& reason = {});
[[noreturn]] void ThrowDbCorrupt(const std::string& owner, DbCode code, const std::string& file,
                                 const std::string& reason = {});

// The reason text of an errno value.
std::string ErrnoText(int error);

}  // namespace pellmar
