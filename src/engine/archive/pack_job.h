#pragma once
// One unit of packing work and how a worker carries it out: a whole member
// read (or taken from memory), checksummed and compressed into a buffer, or
// one chunk of a big file. Workers only read sources and fill buffers; the
// writer alone touches the archive.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive/buffer.h"
#include "engine/archive/unix_file.h"

namespace pellmar::archive {

class BufferCompressor;

// A member waiting to be packed.
struct PackItem {
    enum class Kind { File, Directory, Bytes };
    Kind kind = Kind::File;
    std::string member;
    std::string source;          // File: the path read
    std::int64_t sizeHint = -1;  // File: the size when listed; -1 unknown
    std::string bytes;           // Bytes: the content
    std::int64_t mtime = 0;      // Directory, Bytes
    std::uint32_t mode = 0;      // Directory, Bytes: permission bits
};

// The open big file that the chunk jobs of one member share.
struct BigFile {
    std::string path;
    UniqueFd fd;
    std::string error;  // opening failed: the member is left out
    struct stat opened {};
    std::uint64_t planned = 0;  // bytes to pack, from the size when opened
    bool store = false;
};

// Filled by the writer from its options (which hold the defaults).
struct PackSettings {
    int level = 0;
    std::size_t bigFileThreshold = 0;
    std::size_t chunkSize = 0;
};

struct Job {
    std::size_t item = 0;              // the member's number in packing order
    const PackItem* source = nullptr;  // the member (kept by the pipeline)
    // Chunk jobs of a big file: index and count; -1 for a whole member.
    int chunk = -1;
    int chunkCount = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::shared_ptr<BigFile> big;
    std::size_t cost = 0;   // memory charged against the budget
    bool finished = false;  // set by the worker under the pipeline's lock

    // Results.
    std::string error;  // the member could not be read: it is left out
    Buffer input;       // the bytes read; chunks start with `prefix` dictionary bytes
    std::size_t prefix = 0;
    const unsigned char* content = nullptr;  // the member's bytes (in `input` or the item)
    std::size_t contentSize = 0;
    Buffer output;  // deflated bytes (of a chunk too, unless it uses the dictionary)
    std::size_t outputSize = 0;
    // A chunk deflated by zlib against the 32 KiB before it (when libdeflate's
    // output could not be made unended).
    std::vector<unsigned char> chunkOutput;
    bool usesDictionary = false;
    bool stored = true;
    std::uint32_t crc = 0;
    bool changed = false;    // the file changed while it was read
    bool truncated = false;  // chunk: the file ended before the planned length
    std::int64_t mtime = 0;
    std::uint32_t mode = 0;
};

// True for the names that are stored uncompressed by their suffix.
bool HasStoreSuffix(std::string_view name);

// False when the bytes look like already-compressed data (their byte
// distribution is close to random), so deflating them would be wasted work.
bool LooksCompressible(const unsigned char* data, std::size_t size);
// The same look at the start and at three spots further in: a file that
// starts with packed data (an embedded picture, a random header) may hold
// text or zeros after it.
bool LooksCompressibleAnywhere(const unsigned char* data, std::size_t size);

// Worker side: fills the job's results. Never throws for a source problem
// (that goes to job.error).
void RunWholeJob(Job& job, const PackItem& item, const PackSettings& settings,
                 BufferCompressor& compressor, BufferPool& pool);
void RunChunkJob(Job& job, const PackSettings& settings, BufferCompressor& compressor,
                 BufferPool& pool);

// Opens a big file and decides whether it is stored; errors go to BigFile::error.
std::shared_ptr<BigFile> OpenBigFile(const PackItem& item);

// Opens a source for reading without blocking on FIFOs or devices, and
// refuses anything but a regular file. Returns an error text or "".
std::string OpenSource(const std::string& path, bool listedAsFile, UniqueFd& fd, struct stat& st);

}  // namespace pellmar::archive
