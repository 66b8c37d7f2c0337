#pragma once
// Short reads off the user-interface thread: the listings of a backup
// folder, the facts the notification area judges. Each runs on a thread of
// its own; its value, or the message of what it threw, comes back on the
// owner's thread through a queued call, so the user-interface thread never
// reads a disk nor waits for one. Only the owner's destruction waits for
// what still runs.

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pellmar::ui {

class Background : public QObject {
    Q_OBJECT
  public:
    explicit Background(QObject* parent = nullptr) : QObject(parent) {}
    ~Background() override;

    // `work` on a thread of its own; then, on this object's thread, `done`
    // with its value, or `failed` with the message of what it threw.
    template <class T>
    void Run(std::function<T()> work, std::function<void(T&)> done,
             std::function<void(const std::string&)> failed);

    // Reads still running (tests).
    int Running() const { return static_cast<int>(threads_.size()); }

  private:
    // A thread's work ends here: what it threw as a message.
    static std::string MessageOf(std::exception_ptr failure);
    void Track(QThread* thread);

    std::vector<std::unique_ptr<QThread>> threads_;
};

template <class T>
void Background::Run(std::function<T()> work, std::function<void(T&)> done,
                     std::function<void(const std::string&)> failed) {
    Track(QThread::create(
        [this, work = std::move(work), done = std::move(done), failed = std::move(failed)] {
            auto value = std::make_shared<std::optional<T>>();
            std::string error;
            try {
                value->emplace(work());
            } catch (...) {
                error = MessageOf(std::current_exception());
            }
            QMetaObject::invokeMethod(
                this,
                [value, error, done, failed] {
                    if (*value)
                        done(**value);
                    else if (failed)
                        failed(error);
                },
                Qt::QueuedConnection);
        }));
}

}  // namespace pellmar::ui
