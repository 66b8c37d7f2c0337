#pragma once
// One scheduler per application folder: the desktop program and
// `pellmar-cli daemon` (or `check`) never run scheduler checks on the same
// sessions folder at once.

#include <chrono>
#include <functional>
#include <string>

namespace pellmar {

// flock(LOCK_EX) on <home>/scheduler.lock, held for the object's life or
// until Release. Each object opens the file itself, so two objects exclude
// each other in one process as in two; the kernel frees the lock of a
// process that dies. The file is never deleted (a deletion would let two
// holders lock two different files). One object is used by one thread.
class SchedulerLock {
  public:
    explicit SchedulerLock(std::string home);  // does not lock yet
    ~SchedulerLock();
    SchedulerLock(const SchedulerLock&) = delete;
    SchedulerLock& operator=(const SchedulerLock&) = delete;

    // Non-blocking; false when another process (or another SchedulerLock
    // object of this process) holds it; true at once when this object holds
    // it. Throws Error naming the file when it can be neither opened nor created.
    bool TryAcquire();
    // Polls (every 100 ms) until held, stopped (stopRequested, may be empty)
    // or the wait is over; tries at least once unless stopped first.
    bool AcquireWithin(std::chrono::milliseconds wait, const std::function<bool()>& stopRequested);
    bool Held() const { return fd_ >= 0; }
    void Release();

    // The holder's description ("pellmar <pid>", "pellmar-cli daemon <pid>"),
    // kept in the file while held so that a waiting process can name the
    // holder. May be set before acquiring: it is written when the lock is
    // taken. A description left by a holder that died is cleared by the next
    // holder, and Release clears it.
    void SetHolder(const std::string& what);
    // The current holder's description; empty when none is known.
    static std::string ReadHolder(const std::string& home);
    // ReadHolder, or "another process" when none is known: for messages.
    static std::string DescribeHolder(const std::string& home);
    // "<program> <pid of this process>".
    static std::string ThisProcess(const std::string& program);

    static std::string LockFilePath(const std::string& home);

  private:
    void WriteHolder();

    std::string path_;
    std::string holder_;
    int fd_ = -1;
};

}  // namespace pellmar
