#pragma once
// The byte format of the session file: building its text from a record and
// reading a record back from its lines.

#include <string>
#include <utility>

#include "common/errors.h"
#include "common/string_holder.h"
#include "sessions/session_record.h"

namespace pellmar {

// A value the session file cannot hold, with the key (the control) it
// belongs to, so the editor can send the user to that control.
class UnstorableValue : public InputError {
  public:
    UnstorableValue(std::string key, const std::string& message)
        : InputError(message), key_(std::move(key)) {}
    const std::string& Key() const { return key_; }

  private:
    std::string key_;
};

// Throws UnstorableValue when a value cannot be stored without loss: a list
// entry that is empty or begins with "[", a value or cell with a line break,
// a grid cell holding the separator, a folder with leading or trailing blanks.
void CheckStorable(const SessionRecord& record);

// The session file's lines, in the writer's order.
TStringHolder BuildSessionFile(const SessionRecord& record);

// Reads every value with its default; throws InputError with the conversion
// message of a value that does not read. The number is left empty.
SessionRecord ReadSessionFile(const TStringHolder& holder);

// Flag text as written: "-1" on, "0" off.
std::string FlagText(bool on);
// The flag rule: "0" off, any other number on, "true"/"false" in any case.
bool ReadFlag(const std::string& text);
// A decimal integer; InputError with "'%s' is not a valid integer value".
long long ReadInteger(const std::string& text);

}  // namespace pellmar
