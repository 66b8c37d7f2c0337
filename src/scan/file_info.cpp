/*
 * Turns a statx result into the scanner's entry record. StatEntry fills an EntryStat, FillFileInfo
 * maps it onto TCustomFileInfo (local two-second times, kilobyte size, hidden and read-only bits,
 * extension), and EntryStat::Stamp gives the identity that CRC reuse compares. SystemFileSystemOf
 * tells the kernel's own file systems apart by their statfs type, EntryTypeName names entry types
 * for messages, and RoundedKilobytes serves the size test.
 */
#include "scan/file_info.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <ctime>

namespace pellmar {

FileStamp EntryStat::Stamp() const {
    FileStamp s;
    s.dev = dev;
    s.ino = ino;
    s.size = size;
    // Seconds and nanoseconds become one nanosecond count, so a change within the same second
    // still changes the stamp; 1 s and 500 ns give 1000000500.
    s.mtimeNs = mtimeSec * 1000000000LL + mtimeNsec;
    s.ctimeNs = ctimeSec * 1000000000LL + ctimeNsec;
    return s;
}

void TCustomFileInfo::ClearKeepingCrc() {
    // The assignment below resets every field, CRC32Num included, so the CRC is saved first and
    // put back; CRCStatus and CRCError are reset.
    uint32_t crc = CRC32Num;
    *this = TCustomFileInfo();
    CRC32Num = crc;
}

std::string TCustomFileInfo::FullPath() const {
    // A folder already ending in "/" (the root "/") gives "/name" rather than "//name"; an empty
    // FileDir gives "/name".
    if (!FileDir.empty() && FileDir.back() == '/')
        return FileDir + FileName;
    return FileDir + "/" + FileName;
}

DateTime LocalDateTimeTwoSeconds(int64_t unixSeconds) {
    time_t t = static_cast<time_t>(unixSeconds);
    struct tm tm {};
    // localtime_r fails for times it cannot convert; those give 0.
    if (localtime_r(&t, &tm) == nullptr)
        return 0;
    DateTimeParts p;
    p.year = tm.tm_year + 1900;
    p.month = tm.tm_mon + 1;
    p.day = tm.tm_mday;
    p.hour = tm.tm_hour;
    p.minute = tm.tm_min;
    // A leap second 60 is clamped to 59, then the seconds are rounded down to even: 37 gives 36,
    // 60 gives 58.
    p.second = (tm.tm_sec > 59 ? 59 : tm.tm_sec) / 2 * 2;
    if (!IsValidDate(p.year, p.month, p.day))
        return 0;
    return EncodeDateTime(p);
}

std::string ExtensionOf(const std::string& name) {
    // The last dot wins: "a.tar.gz" gives ".gz", ".bashrc" gives the whole name, and "name." gives
    // ".".
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    return name.substr(dot);
}

long long RoundedKilobytes(uint64_t bytes) {
    uint64_t whole = bytes / 1024;
    uint64_t rest = bytes % 1024;
    // Ties go to the even number: 1536 bytes is 1 rest 512, odd, so 2; 2560 is 2 rest 512, even,
    // so it stays 2; 1537 gives 2.
    if (rest > 512 || (rest == 512 && (whole & 1) != 0))
        ++whole;
    return static_cast<long long>(whole);
}

void FillFileInfo(TCustomFileInfo& info, const std::string& folder, const std::string& name,
                  const EntryStat& st) {
    // Until the CRC step sets it, CRC32Num still holds the previous entry's value.
    info.ClearKeepingCrc();
    info.Time = LocalDateTimeTwoSeconds(st.mtimeSec);
    // Birth time is used only when statx reported it in stx_mask; otherwise the change time stands
    // in.
    info.CreationTime = LocalDateTimeTwoSeconds(st.hasBirthTime ? st.btimeSec : st.ctimeSec);
    info.ByteSize = st.size;
    // Fraction kept: 1536 bytes gives 1.5.
    info.Size = static_cast<double>(st.size) / 1024.0;
    if (!name.empty() && name[0] == '.')
        info.Attr |= attrHidden;
    // Only the owner's write bit is tested; group and other bits play no part.
    if ((st.mode & S_IWUSR) == 0)
        info.Attr |= attrReadOnly;
    info.FileName = name;
    info.FileDir = folder;
    // A folder gets no extension, so a folder "a.d" has an empty FileExt.
    if (st.type != EntryType::Directory)
        info.FileExt = ExtensionOf(name);
    info.Stamp = st.Stamp();
}

const char* SystemFileSystemOf(const std::string& folder) {
    struct Kind {
        unsigned long magic;
        const char* name;
    };
    // Not tmpfs or devtmpfs: those hold real files (/dev/shm, a RAM disk).
    static constexpr Kind kKinds[] = {
        {PROC_SUPER_MAGIC, "proc"},      {SYSFS_MAGIC, "sysfs"},
        {DEVPTS_SUPER_MAGIC, "devpts"},  {DEBUGFS_MAGIC, "debugfs"},
        {TRACEFS_MAGIC, "tracefs"},      {SECURITYFS_MAGIC, "securityfs"},
        {CGROUP_SUPER_MAGIC, "cgroup"},  {CGROUP2_SUPER_MAGIC, "cgroup2"},
        {PSTOREFS_MAGIC, "pstore"},      {BPF_FS_MAGIC, "bpf"},
        {0x62656570UL, "configfs"},      {0x65735543UL, "fusectl"},
        {0x19800202UL, "mqueue"},        {EFIVARFS_MAGIC, "efivarfs"},
        {BINFMTFS_MAGIC, "binfmt_misc"}, {SELINUX_MAGIC, "selinuxfs"},
        {SMACK_MAGIC, "smackfs"},        {NSFS_MAGIC, "nsfs"},
    };
    struct statfs fs {};
    // A failing statfs gives nullptr, the same as an ordinary file system.
    if (::statfs(folder.c_str(), &fs) != 0)
        return nullptr;
    for (const Kind& k : kKinds)
        if (static_cast<unsigned long>(fs.f_type) == k.magic)
            return k.name;
    return nullptr;
}

int StatEntry(int dirFd, const char* path, int flags, EntryStat& out) {
    struct statx sx {};
    // AT_NO_AUTOMOUNT keeps statx from mounting an automount point just by looking at it;
    // STATX_BTIME is asked for but may not come back, hence the mask test below. On failure out is
    // left untouched.
    if (statx(dirFd, path, flags | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
        return errno;
    out = EntryStat();
    out.mode = sx.stx_mode;
    switch (sx.stx_mode & S_IFMT) {
        case S_IFREG:
            out.type = EntryType::File;
            break;
        case S_IFDIR:
            out.type = EntryType::Directory;
            break;
        case S_IFIFO:
            out.type = EntryType::Fifo;
            break;
        case S_IFSOCK:
            out.type = EntryType::Socket;
            break;
        case S_IFCHR:
            out.type = EntryType::CharDevice;
            break;
        case S_IFBLK:
            out.type = EntryType::BlockDevice;
            break;
        case S_IFLNK:
            out.type = EntryType::Symlink;
            break;
        default:
            out.type = EntryType::Other;
            break;
    }
    out.size = sx.stx_size;
    out.mtimeSec = sx.stx_mtime.tv_sec;
    out.mtimeNsec = sx.stx_mtime.tv_nsec;
    out.ctimeSec = sx.stx_ctime.tv_sec;
    out.ctimeNsec = sx.stx_ctime.tv_nsec;
    out.hasBirthTime = (sx.stx_mask & STATX_BTIME) != 0;
    out.btimeSec = sx.stx_btime.tv_sec;
    // The major and minor numbers are joined into one device value so dev and ino together
    // identify the file.
    out.dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    out.ino = sx.stx_ino;
    return 0;
}

const char* EntryTypeName(EntryType type) {
    switch (type) {
        case EntryType::File:
            return "file";
        case EntryType::Directory:
            return "folder";
        case EntryType::Fifo:
            return "FIFO";
        case EntryType::Socket:
            return "socket";
        case EntryType::CharDevice:
            return "character device";
        case EntryType::BlockDevice:
            return "block device";
        case EntryType::Symlink:
            return "symbolic link";
        default:
            // EntryType::Other and any value outside the enum give "unknown type".
            return "unknown type";
    }
}

}  // namespace pellmar
