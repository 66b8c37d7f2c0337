#pragma once
// What a session carries beside its session file: the keep policy and the
// mirror. They live in sess<N>.extra next to sess<N>.sss, never inside it, so
// the session file stays byte for byte what other readers expect. A session
// without that file keeps every backup forever and sends nothing elsewhere.
//
// File format (UTF-8, CR LF; blank lines and lines starting with ";" are
// ignored; every other line must read, or the whole file is refused):
//   [Keep]
//   Last = 7          newest N points
//   Daily = 14        newest point of each of the last N days with points
//   Weekly = 8        ... ISO weeks
//   Monthly = 12      ... months
//   Yearly = 5        ... years
//   MinFree = 20G     free space the destination's disk keeps before a run
//   [Mirror]
//   Remote = offsite:backups/laptop

#include <cstdint>
#include <string>
#include <string_view>

namespace pellmar {

// The free space a destination's disk must keep before a run: a size
// ("20G", "500M") or a share of the disk ("5%").
struct FreeSpaceFloor {
    std::uint64_t bytes = 0;  // when given as a size
    unsigned percent = 0;     // 1..99 when given as a share of the disk

    bool IsSet() const { return bytes != 0 || percent != 0; }
    // The bytes to keep free on a disk of `diskBytes` in all.
    std::uint64_t RequiredBytes(std::uint64_t diskBytes) const;
    // As the user writes it: "20G", "500M", "1536K", "5%"; empty when unset.
    std::string Text() const;
    bool operator==(const FreeSpaceFloor&) const = default;
};

struct KeepPolicy {
    // 0: the rule is off.
    unsigned last = 0, daily = 0, weekly = 0, monthly = 0, yearly = 0;
    FreeSpaceFloor minFree;

    // Whether any keep rule is set (a floor alone drops nothing after a run).
    bool HasRules() const { return last || daily || weekly || monthly || yearly; }
    bool IsEmpty() const { return !HasRules() && !minFree.IsSet(); }
    bool operator==(const KeepPolicy&) const = default;
};

struct SessionExtras {
    KeepPolicy keep;
    // An rclone remote and path ("offsite:backups/laptop") or a local
    // folder; empty: no mirror.
    std::string mirror;

    bool IsEmpty() const { return keep.IsEmpty() && mirror.empty(); }
    bool operator==(const SessionExtras&) const = default;
};

// The largest count a keep rule takes: more points than any history holds.
constexpr unsigned kMaxKeepCount = 1000000;

// A keep rule's count as typed: a whole number 1..kMaxKeepCount. InputError
// naming the option otherwise (0 would keep nothing of that rule: the way to
// clear the rules is --keep-all).
unsigned ParseKeepCount(std::string_view option, std::string_view text);
// "20G", "500M", "1536K", "2T" (optionally with a trailing "B", letters in
// either case, units of 1024) or "1%".."99%"; InputError otherwise.
FreeSpaceFloor ParseFreeSpaceFloor(std::string_view text);
// A mirror as typed: not blank, no leading or trailing blanks, no control
// characters; InputError otherwise.
void CheckMirrorTarget(std::string_view text);

// Whether a mirror names a local folder rather than an rclone remote: as
// rclone reads it, a remote is a name followed by ":" before any "/".
bool MirrorIsLocalFolder(std::string_view mirror);

// The file's text for the extras (CR LF line ends); empty for empty extras.
std::string FormatSessionExtras(const SessionExtras& extras);
// Reads the file's text; InputError naming `path` and the line for anything
// that does not read: a damaged or hand-edited file is never taken for a
// default that would keep less or mirror elsewhere.
SessionExtras ParseSessionExtras(std::string_view text, const std::string& path);

// The extras of a file; empty extras when the file does not exist. Error
// naming the file when it cannot be read, InputError when it does not read.
SessionExtras LoadSessionExtras(const std::string& path);
// Writes the file as one atomic replacement, or removes it for empty extras.
void SaveSessionExtras(const std::string& path, const SessionExtras& extras);

}  // namespace pellmar
