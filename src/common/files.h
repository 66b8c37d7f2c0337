#pragma once
// File and folder helpers. Paths use "/"; folders may be given with or
// without a trailing "/".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pellmar {

bool FileExists(const std::string& path);       // a regular file (links followed)
bool DirectoryExists(const std::string& path);  // a directory (links followed)

// The path with exactly one trailing "/".
std::string WithSlash(std::string_view folder);
// Joins a folder and a relative name with one "/".
std::string JoinPath(std::string_view folder, std::string_view name);
// The folder part of a path (text before the last "/"; empty when none).
std::string FolderOf(std::string_view path);
// The name part of a path (text after the last "/").
std::string NameOf(std::string_view path);
// A relative path taken from the current working folder, as a shell user
// means it: "." and ".." resolved by name, no trailing "/", a leading "~"
// for $HOME. An absolute or empty path is returned as it is. Throws Error
// when the working folder is unknown.
std::string AbsolutePath(const std::string& path);

// The 64-bit FNV-1a hash of a path's bytes: a short, stable stand-in for a
// path in files kept outside the tree (one hash for all of them, so the
// names and keys they hold stay comparable).
std::uint64_t PathHash(std::string_view path);
// Sixteen hex digits that stand for a folder in a file name (its PathHash;
// trailing "/" ignored), for files kept per folder outside it.
std::string FolderTag(std::string_view folder);

// Creates the folder and its missing parents; throws Error with the reason.
void ForceDirectories(const std::string& path);

// A path in `folder` whose 8-character name (letters A-Z or digits) does not
// exist yet: as a file `name.extension`, or as a folder. Nothing is created.
std::string MakeUniqueName(bool asFile, std::string_view extension, const std::string& folder);

// Deletes a path (folders with their contents; wildcards in the last part
// allowed, "folder/*" empties the folder). No prompts. True on success;
// false when nothing matched or something could not be deleted.
bool DeletePathSilently(const std::string& path);

// Lists the plain, writable files matching a wildcard mask: one line per file,
// "name|size|stamp" with the packed DOS date-time stamp. Returns -1 when the
// mask's folder does not exist, 0 when a non-folder entry matched, else 18
// (no more files).
int ListFiles(const std::string& mask, std::vector<std::string>& lines);

// Deletes the files ListFiles gives for the mask; removes the mask's folder
// when asked and it is then empty. Always true.
bool DeleteMatchingFiles(const std::string& mask, bool removeFolder);

// The system's temporary folder, with a trailing "/".
std::string SystemTempDir();

// Reads a whole file; throws Error naming the file.
std::string ReadWholeFile(const std::string& path);

// Writes a file so that a crash leaves the old or the new content, never a
// mix: a temporary file in the same folder, synced, renamed over the target,
// and the folder synced. Throws Error naming the file.
void WriteFileAtomic(const std::string& path, std::string_view bytes);

// Copies a file the same way: the target holds the old or the whole new
// content, never a part. Throws Error naming the file that failed.
void CopyFileAtomic(const std::string& from, const std::string& to);

// Removes what an interrupted WriteFileAtomic or CopyFileAtomic of `path`
// left beside it (its temporary files); the target itself is untouched.
void RemoveAtomicLeftovers(const std::string& path);

// fsync of a folder (after renames in it); errors ignored where unsupported.
void SyncDirectory(const std::string& folder);

}  // namespace pellmar
