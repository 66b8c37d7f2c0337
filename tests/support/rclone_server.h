#pragma once
// Real remotes for the mirror's tests: `rclone serve sftp` or `rclone serve
// webdav` on 127.0.0.1 with a free port, a user and a password, started by
// the test and killed when the object goes (on every exit path). rclone is
// configured only through RCLONE_CONFIG_<NAME>_* variables and a
// RCLONE_CONFIG that names an empty file in the test's own folder: the
// user's rclone configuration is never read or written.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/child_process.h"

namespace pellmar::testing {

// Whether the rclone program can be started.
inline bool HaveRclone() {
    try {
        ChildProcess child({"rclone", "version"});
        return child.Wait().Succeeded();
    } catch (...) {
        return false;
    }
}

// rclone's obscured form of a password, as its configuration holds them.
inline std::string Obscured(const std::string& password) {
    ChildProcess child({"rclone", "obscure", password});
    std::string out = child.Wait().out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Sets (and on destruction unsets) environment variables.
class EnvironmentVars {
  public:
    EnvironmentVars() = default;
    ~EnvironmentVars() {
        for (const auto& n : names_)
            ::unsetenv(n.c_str());
    }
    EnvironmentVars(const EnvironmentVars&) = delete;
    EnvironmentVars& operator=(const EnvironmentVars&) = delete;
    void Set(const std::string& name, const std::string& value) {
        ::setenv(name.c_str(), value.c_str(), 1);
        names_.push_back(name);
    }
    void Unset(const std::string& name) { ::unsetenv(name.c_str()); }

  private:
    std::vector<std::string> names_;
};

// A port nobody listens on now (the kernel's choice).
inline int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    int port = -1;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

inline bool Accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

class RcloneServer {
  public:
    enum class Kind { Sftp, Webdav };

    // Serves `folder`; Started() tells whether it came up within 15 s.
    RcloneServer(Kind kind, const std::string& folder, const std::string& logFile)
        : kind_(kind), folder_(folder), logFile_(logFile) {
        Start();
    }
    ~RcloneServer() { Kill(); }
    RcloneServer(const RcloneServer&) = delete;
    RcloneServer& operator=(const RcloneServer&) = delete;

    bool Started() const { return started_; }
    int Port() const { return port_; }
    // Ends the server at once, as a crash or a cut line would.
    void Kill() { child_.reset(); }
    // Serves again (on a new port: Configure again).
    void Restart() {
        Kill();
        Start();
    }

    // A remote `name` that reaches this server.
    void Configure(EnvironmentVars& env, const std::string& name) const {
        const std::string p = "RCLONE_CONFIG_" + Upper(name) + "_";
        if (kind_ == Kind::Sftp) {
            env.Set(p + "TYPE", "sftp");
            env.Set(p + "HOST", "127.0.0.1");
            env.Set(p + "PORT", std::to_string(port_));
            // No ssh agent or key file of the user's is tried.
            env.Set(p + "KEY_USE_AGENT", "false");
        } else {
            env.Set(p + "TYPE", "webdav");
            env.Set(p + "URL", "http://127.0.0.1:" + std::to_string(port_));
            env.Set(p + "VENDOR", "other");
        }
        env.Set(p + "USER", kUser);
        env.Set(p + "PASS", Obscured(kPassword));
    }

    static std::string Upper(std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return s;
    }

  private:
    static constexpr const char* kUser = "pellmar";
    static constexpr const char* kPassword = "mirror-test-pass";

    void Start() {
        started_ = false;
        for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
            port_ = FreePort();
            child_ = std::make_unique<ChildProcess>(std::vector<std::string>{
                "rclone", "serve", kind_ == Kind::Sftp ? "sftp" : "webdav", folder_, "--addr",
                "127.0.0.1:" + std::to_string(port_), "--user", kUser, "--pass", kPassword,
                "--log-file", logFile_,
                // The tests change the served folder behind the server's back.
                "--dir-cache-time", "0s"});
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
            // Ours when its own log names the port: with tests running in
            // parallel, another test's server may have taken it meanwhile.
            while (std::chrono::steady_clock::now() < until &&
                   !(started_ = LogNamesPort() && Accepts(port_)))
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!started_)
                child_.reset();
        }
    }

    bool LogNamesPort() const {
        std::ifstream in(logFile_);
        const std::string needle = "127.0.0.1:" + std::to_string(port_);
        for (std::string line; std::getline(in, line);) {
            const auto at = line.find(needle);
            if (at != std::string::npos &&
                (at + needle.size() == line.size() ||
                 !std::isdigit(static_cast<unsigned char>(line[at + needle.size()]))))
                return true;
        }
        return false;
    }

    Kind kind_;
    std::string folder_, logFile_;
    int port_ = -1;
    bool started_ = false;
    std::unique_ptr<ChildProcess> child_;
};

}  // namespace pellmar::testing
