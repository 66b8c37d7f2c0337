#pragma once
// What the window tests share: an application folder of their own (with
// the desktop's configuration and cache folders inside it), a program
// started in-process with a fixed clock, and a backup runner that the test
// steers.

#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/datetime.h"
#include "common/progress.h"
#include "sessions/backup_runner.h"
#include "sessions/session_record.h"
#include "sessions/session_store.h"
#include "shell/settings.h"
#include "ui/program/startup.h"

namespace pellmar::uitest {

// The minute the tests' sessions are due at (a Tuesday).
inline constexpr const char* kDueMinute = "2012.01.31 21:30";

DateTime At(const std::string& text);

// A scratch application folder; XDG_CONFIG_HOME and XDG_CACHE_HOME point
// into it while it lives.
class TempHome {
  public:
    TempHome();
    ~TempHome();
    std::string Path() const { return dir_.path().toStdString(); }
    std::string File(const std::string& name) const { return Path() + "/" + name; }
    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;
    // A session due at kDueMinute over `source` into `dest`.
    void AddDueSession(const std::string& number, const std::string& source = "/nonexistent",
                       const std::string& dest = "/nonexistent-dest") const;

  private:
    QTemporaryDir dir_;
    QByteArray oldConfig_, oldCache_;
};

// Environment variables set (a value) or removed (nullopt) while it lives,
// put back as they were afterwards.
class ScopedEnv {
  public:
    explicit ScopedEnv(
        std::initializer_list<std::pair<const char*, std::optional<std::string>>> values);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// `files` files of `bytes` random (incompressible) bytes below root.
void WriteRandomFiles(const std::string& root, int files, int bytes);

// A runner whose runs the test holds and releases; a held run ends early
// when the stop is requested, as the engine's does.
class SteeredRunner final : public BackupRunner {
  public:
    bool IsBusy() const override { return busy; }
    RunOutcome RunBackup(SessionRecord& session, ProgressObserver& observer) override;

    void Hold() { held = true; }
    void Release();

    std::atomic<bool> busy{false};
    std::atomic<bool> held{false};
    std::atomic<int> runs{0};
    std::atomic<bool> sawStop{false};
    std::string logLine = "run log line";
    // A failing run logs this phase line with the failure ending, then fails
    // in that phase, as the engine does.
    std::string failingPhase;

  private:
    std::mutex mutex_;
    std::condition_variable released_;
};

// Changes the program's settings as the settings dialog's OK does.
void ChangeSettings(ui::Application& app, const std::function<void(AppSettings&)>& change);

// A program started in-process on a home, with short pauses and timer.
struct Program {
    explicit Program(TempHome& home, BackupRunner* runner, int timerMs = 3600000);
    std::unique_ptr<ui::Application> app;
    bool started = false;
};

}  // namespace pellmar::uitest
