/*
 * Turns SIGTERM, SIGINT and SIGHUP into terminationRequested on the event loop's thread. The
 * handler writes the signal number as one byte into a pipe, and a socket notifier on the read end
 * reads every queued byte and emits once per byte. The pipe is made once per process and shared by
 * all instances; the destructor puts back the default actions.
 */
#include "ui/program/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <pthread.h>

#include <QSocketNotifier>
#include <csignal>

namespace pellmar::ui {

namespace {
int pipeFds[2] = {-1, -1};

void OnSignal(int number) {
    const unsigned char byte = static_cast<unsigned char>(number);
    // Only write is used here, as it is allowed inside a handler; with O_NONBLOCK a full pipe
    // drops the byte instead of blocking the handler.
    [[maybe_unused]] ssize_t written = ::write(pipeFds[1], &byte, 1);
}

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
}  // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (pipeFds[0] < 0 && ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(pipeFds[0], &byte, 1) == 1)
            emit terminationRequested(byte);
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t unblock;
    sigemptyset(&unblock);
    for (int number : kSignals) {
        ::sigaction(number, &action, nullptr);
        sigaddset(&unblock, number);
    }
    // A parent may have started us with these signals blocked (test
    // runners do); they must still end the program.
    ::pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

TerminationSignals::~TerminationSignals() {
    for (int number : kSignals)
        ::signal(number, SIG_DFL);
}

}  // namespace pellmar::ui
