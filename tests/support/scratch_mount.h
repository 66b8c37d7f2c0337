#pragma once
// A file system mounted on a folder for as long as the object lives, for
// tests that need a small disk, a second view of a folder or the kernel's
// own file systems. Mounting needs root; a test skips when Mounted() is false.

#include <sys/mount.h>

#include <filesystem>
#include <string>

namespace pellmar::testing {

class ScratchMount {
  public:
    // mount(2) of `what` (a device, a folder for MS_BIND, or the type's
    // name) of `type` on `at`, created when missing.
    ScratchMount(const std::string& what, const std::string& at, const char* type,
                 unsigned long flags = 0, const char* options = nullptr)
        : at_(at) {
        std::error_code ec;
        std::filesystem::create_directories(at, ec);
        mounted_ = ::mount(what.c_str(), at.c_str(), type, flags, options) == 0;
    }
    ~ScratchMount() {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool Mounted() const { return mounted_; }
    // New options for the mounted file system (a tmpfs grows with "size=").
    bool Remount(const char* options) {
        return mounted_ && ::mount("none", at_.c_str(), nullptr, MS_REMOUNT, options) == 0;
    }

  private:
    std::string at_;
    bool mounted_ = false;
};

}  // namespace pellmar::testing
