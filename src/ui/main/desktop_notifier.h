#pragma once
// A desktop notification over the session bus's notification service, for
// desktops without a notification area. Each notification carries the
// default action, so a click on it comes back as clicked(); clicks on
// notifications of other programs are not ours and are ignored.

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>

namespace pellmar::ui {

class DesktopNotifier : public QObject {
    Q_OBJECT
  public:
    explicit DesktopNotifier(QDBusConnection bus, QObject* parent = nullptr);

    // Sends one notification; false when there is no session bus.
    bool Notify(const QString& title, const QString& text);

  signals:
    // The user clicked one of our notifications.
    void clicked();

  private slots:
    void OnActionInvoked(uint id, const QString& actionKey);

  private:
    QDBusConnection bus_;
    QSet<uint> sent_;
};

}  // namespace pellmar::ui
