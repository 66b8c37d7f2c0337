/*
 * Runs each Background read on a QThread of its own, kept in threads_ until its finished signal is
 * handled on this object's thread. The destructor waits for any threads that are left.
 */
#include "ui/runs/background.h"

#include <algorithm>
#include <exception>

#include "common/messages.h"

namespace pellmar::ui {

Background::~Background() {
    for (auto& thread : threads_)
        thread->wait();
}

std::string Background::MessageOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        // An empty what() falls through to the generic message, as does any exception not derived
        // from std::exception.
        if (*e.what())
            return e.what();
    } catch (...) {
    }
    return Text(Msg::JobFailedUnknown);
}

void Background::Track(QThread* thread) {
    threads_.emplace_back(thread);
    // Queued: the value's delivery was posted before, so it comes first.
    connect(
        thread, &QThread::finished, this,
        [this, thread] {
            // The thread has already finished, so wait returns at once, and erasing its unique_ptr
            // deletes it.
            thread->wait();
            std::erase_if(threads_, [thread](const auto& t) { return t.get() == thread; });
        },
        Qt::QueuedConnection);
    thread->start();
}

}  // namespace pellmar::ui
