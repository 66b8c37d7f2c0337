// Fuzz target of the zip reader: any bytes as an archive must give members
// or a clean error, never a crash, a hang or a read outside the input.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

#include "engine/archive/member_path.h"
#include "engine/archive/unix_file.h"
#include "engine/archive/zip_reader.h"

using namespace pellmar::archive;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    UniqueFd fd(::memfd_create("fuzz.zip", MFD_CLOEXEC));
    if (!fd.Valid() || !WriteFull(fd.Get(), data, size))
        return 0;
    try {
        ZipReader reader(std::move(fd), "fuzz.zip");
        // Half of the inputs go through the streaming inflate.
        if (size > 0 && (data[0] & 1))
            reader.SetWholeMemberLimit(0);
        std::size_t budget = 64;
        for (const auto& m : reader.Members()) {
            (void)SafeMemberPath(m.name);
            // The index and the scan without it must agree on every name.
            for (const std::string* name : {&m.rawName, &m.name})
                if (reader.Find(*name) != reader.FindFromEnd(*name))
                    std::abort();
            if (budget-- == 0)
                break;
            if (m.size > (8u << 20))
                continue;  // keep each input cheap
            try {
                reader.VerifyMember(m);
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
    return 0;
}
