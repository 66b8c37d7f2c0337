#pragma once
// The schedule rules: from a session's schedule row, exception rows and last
// execution, the time of its next execution.

#include <string>
#include <vector>

#include "common/datetime.h"
#include "sessions/session_record.h"

namespace pellmar {

// How far ahead the next execution is searched, in days after the base.
constexpr int kSchedulePasses = 400;

// The next execution "YYYY.MM.DD hh:nn" of the record at `now`, or empty when
// the schedule row has no start time or no day within the search range
// qualifies. Reads the first schedule row, the exception rows and
// ELastExecute; changes nothing. Throws InputError for a last execution that
// is not a date and time or a cell that is not an integer.
//
// When `now` is not earlier than the last execution, the result is always
// later than it, so a run is never repeated in the minute it ran in.
std::string ComputeNextRun(const SessionRecord& record, DateTime now);

// The mask text of a list of on/off items: the decimal sum of 2^i over the
// set items ("0" when none).
std::string MaskFromChecks(const std::vector<bool>& items);

// Sets each item i to whether bit i of the mask is set; InputError with
// "'%s' is not a valid integer value" when the text is not a decimal integer
// (the items then stay as they were).
void ChecksFromMask(std::vector<bool>& items, const std::string& maskText);

// The captions of the set items in item order, joined with "; "; a mask that
// is blank or not a number counts as 0.
std::string MaskToText(const std::vector<std::string>& captions, const std::string& maskText);

// Whether bit i (from 0) of the mask is set.
bool MaskHasBit(long long mask, int bit);

}  // namespace pellmar
