/*
 * Sends desktop notifications through the freedesktop Notifications service on a D-Bus connection
 * and turns clicks on them back into the clicked() signal. Notify makes an asynchronous call, and
 * the id in the reply is stored in sent_. The constructor subscribes to the service's
 * ActionInvoked signal. OnActionInvoked reacts only to the "default" action of an id found in
 * sent_.
 */
#include "ui/main/desktop_notifier.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace pellmar::ui {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// This is the expire timeout passed to the service, in milliseconds: 30 seconds.
constexpr int kShownMs = 30000;
}  // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    if (bus_.isConnected())
        bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(OnActionInvoked(uint, QString)));
}

bool DesktopNotifier::Notify(const QString& title, const QString& text) {
    // Asked without waiting: a desktop without the service answers with an
    // error, which leaves nothing to click.
    if (!bus_.isConnected())
        return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // "default" is the action a click on the notification's body invokes.
    call << QApplication::applicationName() << 0u << QStringLiteral("io.github.pellmar.Pellmar")
         << title << text << QStringList{QStringLiteral("default"), title} << QVariantMap()
         << kShownMs;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint> reply = *w;
        // An error reply records no id, so a later click on that notification cannot match.
        if (reply.isValid())
            sent_.insert(reply.value());
        w->deleteLater();
    });
    return true;
}

void DesktopNotifier::OnActionInvoked(uint id, const QString& actionKey) {
    // remove returns true only for an id still in sent_. Each notification is therefore reported
    // once, and ids from other programs are dropped.
    if (actionKey == QLatin1String("default") && sent_.remove(id))
        emit clicked();
}

}  // namespace pellmar::ui
