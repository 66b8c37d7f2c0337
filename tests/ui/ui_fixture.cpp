/*
 * Gives the window tests their scaffolding: a scratch home that the XDG configuration and cache
 * variables point into while it lives, environment variables changed for a scope and put back in
 * reverse order, seeded random files, a backup runner that the test holds, releases or makes fail,
 * and a program started in-process on a home with its clock fixed at kDueMinute. Sessions from
 * AddDueSession fall due at exactly that minute, so a Program started on the same home finds them
 * due at once.
 */
#include "ui_fixture.h"

#include <QDir>
#include <QFile>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "common/files.h"
#include "common/messages.h"
#include "ui/program/splash.h"

namespace pellmar::uitest {

DateTime At(const std::string& text) {
    return *ParseScheduleTime(text);
}

ScopedEnv::ScopedEnv(
    std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
    for (const auto& [name, value] : values) {
        const char* old = std::getenv(name);
        // The earlier value is saved before anything changes, as nullopt when the variable was
        // unset, so the destructor knows whether to set it back or remove it.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
}

ScopedEnv::~ScopedEnv() {
    // Reverse order makes a name listed twice end with its first saved value: for {X,"a"},{X,"b"}
    // the saves are the original value and then "a", and undoing them backwards sets "a" and then
    // the original.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

TempHome::TempHome() {
    oldConfig_ = qgetenv("XDG_CONFIG_HOME");
    oldCache_ = qgetenv("XDG_CACHE_HOME");
    // Only the variables are set here; the config and cache subfolders are not created.
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (dir_.path() + "/cache").toUtf8());
}

TempHome::~TempHome() {
    qputenv("XDG_CONFIG_HOME", oldConfig_);
    qputenv("XDG_CACHE_HOME", oldCache_);
    // By the bytes of the names, which the temporary folder's own removal
    // cannot do for a name that is not UTF-8.
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(Path(), ignored);
}

void TempHome::Write(const std::string& name, const std::string& bytes) const {
    const std::string path = File(name);
    // Parent folders are made first because the name may hold slashes; for "a/b" this makes
    // Path()/a.
    ForceDirectories(path.substr(0, path.rfind('/')));
    QFile f(QString::fromStdString(path));
    // On failure QVERIFY records it and returns from this function, so nothing is written.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string TempHome::Read(const std::string& name) const {
    QFile f(QString::fromStdString(File(name)));
    // A missing or unopenable file reads as an empty string, the same as an empty file.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

void TempHome::AddDueSession(const std::string& number, const std::string& source,
                             const std::string& dest) const {
    ForceDirectories(File("sessions"));
    SessionRecord r;
    r.number = number;
    r.EDescript = "Session " + number;
    r.ESourceDir = source;
    r.EDestDir = dest;
    // The single schedule row is at 21:30, the minute of kDueMinute, and ENextExecute is set to
    // that same minute.
    r.FRMGridSessTimeSt = {GridRow{"21:30", "0", "1", "31", "0"}};
    r.ENextExecute = kDueMinute;
    SessionStore(File("sessions")).SaveSession(r);
}

void WriteRandomFiles(const std::string& root, int files, int bytes) {
    // Fixed seed 7, so every run writes the same bytes.
    std::mt19937 random(7);
    QDir().mkpath(QString::fromStdString(root));
    for (int i = 0; i < files; ++i) {
        QFile f(QString::fromStdString(root + "/f" + std::to_string(i) + ".bin"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray data(bytes, Qt::Uninitialized);
        for (auto& c : data)
            c = static_cast<char>(random());
        f.write(data);
    }
}

RunOutcome SteeredRunner::RunBackup(SessionRecord&, ProgressObserver& observer) {
    // busy stays true through the held wait, so IsBusy reports the run for as long as the test
    // holds it.
    busy = true;
    ++runs;
    observer.LogLine(logLine, false);
    {
        std::unique_lock lock(mutex_);
        // The loop polls every 5 ms instead of waiting only for Release, because a stop request
        // arrives through the observer and never signals this condition variable.
        while (held) {
            if (observer.StopRequested()) {
                sawStop = true;
                break;
            }
            released_.wait_for(lock, std::chrono::milliseconds(5));
        }
    }
    // sawStop is never reset here, so once it is set, every later run also throws SilentStop, even
    // one that is not held.
    busy = false;
    if (sawStop)
        throw SilentStop();
    // A stop takes precedence over failingPhase; the phase failure is raised only for a run that
    // was not stopped.
    if (!failingPhase.empty()) {
        observer.LogLine("2012.01.31 21:30:05 " + failingPhase, false);
        observer.LogLine(Text(Msg::PhaseFailed), true);
        throw PhaseFailure(failingPhase);
    }
    return RunOutcome::Succeeded;
}

void SteeredRunner::Release() {
    std::lock_guard lock(mutex_);
    // Clearing held under the mutex keeps it from slipping between the loop's check and its wait.
    held = false;
    released_.notify_all();
}

void ChangeSettings(ui::Application& app, const std::function<void(AppSettings&)>& change) {
    AppSettings settings = app.CurrentSettings();
    change(settings);
    app.ConfirmSettings(settings);
}

Program::Program(TempHome& home, BackupRunner* runner, int timerMs) {
    // A zero pause means Start does not wait on the splash.
    ui::TFBevezeto::SetPauseMs(0);
    ui::StartupOptions options;
    options.home = home.Path();
    options.clock = std::make_shared<FixedClock>(At(kDueMinute));
    options.runner = runner;
    options.timerIntervalMs = timerMs;
    app = std::make_unique<ui::Application>(options);
    started = app->Start();
}

}  // namespace pellmar::uitest
