// Desktop notifications over a private session bus with a stand-in
// notification service: what is sent, and that a click on our notification
// (and only ours) comes back.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "ui/main/desktop_notifier.h"
#include "ui_test_registry.h"

using pellmar::ui::DesktopNotifier;

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// The desktop's notification service as far as the program uses it.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    struct Shown {
        QString app, summary, body;
        QStringList actions;
    };
    QList<Shown> shown;
    uint nextId = 41;

  public slots:
    uint Notify(const QString& app, uint, const QString&, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap&, int) {
        shown.append({app, summary, body, actions});
        return ++nextId;
    }
};

// A session bus of the test's own, ended with the test.
struct PrivateBus {
    PrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        // The socket in a folder of the test's own: the session configuration's
        // default would leave one in /tmp for every run.
        if (!folder.isValid())
            return;
        process.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                               QStringLiteral("--address=unix:dir=") + folder.path(),
                               QStringLiteral("--print-address=1")});
        if (!process.waitForStarted(5000))
            return;
        for (int i = 0; i < 50 && !process.canReadLine(); ++i)
            process.waitForReadyRead(100);
        address = QString::fromUtf8(process.readLine()).trimmed();
    }
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus(QStringLiteral("notifier-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("notifier-service"));
        process.kill();
        process.waitForFinished(5000);
    }
    QDBusConnection Connect(const QString& name) const {
        return QDBusConnection::connectToBus(address, name);
    }
    // A name of its own: the default takes the application's name, whose
    // spaces and '&' a bus address cannot carry.
    QTemporaryDir folder{QDir::tempPath() + QStringLiteral("/notifier-bus-XXXXXX")};
    QProcess process;
    QString address;
};

void SendAction(QDBusConnection& bus, uint id, const QString& key) {
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
    signal << id << key;
    QVERIFY(bus.send(signal));
}

}  // namespace

class DesktopNotifierTest : public QObject {
    Q_OBJECT
  private slots:
    void aClickOnOurNotificationComesBack() {
        PrivateBus bus;
        QVERIFY2(!bus.address.isEmpty(), "dbus-daemon did not start");
        QDBusConnection service = bus.Connect(QStringLiteral("notifier-service"));
        QVERIFY(service.isConnected());
        FakeNotifications fake;
        QVERIFY(service.registerObject(kPath, &fake, QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));

        DesktopNotifier notifier(bus.Connect(QStringLiteral("notifier-client")));
        QSignalSpy clicked(&notifier, &DesktopNotifier::clicked);
        QVERIFY(notifier.Notify(QStringLiteral("Backup failed"), QStringLiteral("0001 Documents")));
        QTRY_COMPARE(fake.shown.size(), 1);
        QCOMPARE(fake.shown[0].summary, QStringLiteral("Backup failed"));
        QCOMPARE(fake.shown[0].body, QStringLiteral("0001 Documents"));
        QVERIFY(fake.shown[0].actions.contains(QStringLiteral("default")));
        SendAction(service, 7, QStringLiteral("default"));  // another program's notification
        SendAction(service, fake.nextId, QStringLiteral("other"));
        QTest::qWait(200);
        QCOMPARE(clicked.size(), 0);

        // Clicked until the service's reply with the number has arrived: a
        // click on a number not yet known counts for nothing.
        for (int i = 0; i < 100 && clicked.isEmpty(); ++i) {
            SendAction(service, fake.nextId, QStringLiteral("default"));
            QTest::qWait(50);
        }
        QCOMPARE(clicked.size(), 1);
        SendAction(service, fake.nextId, QStringLiteral("default"));  // answered once
        QTest::qWait(200);
        QCOMPARE(clicked.size(), 1);
    }

    void withoutAServiceNothingIsShownAndNothingHangs() {
        PrivateBus bus;
        QVERIFY2(!bus.address.isEmpty(), "dbus-daemon did not start");
        DesktopNotifier notifier(bus.Connect(QStringLiteral("notifier-client")));
        QSignalSpy clicked(&notifier, &DesktopNotifier::clicked);
        QVERIFY(notifier.Notify(QStringLiteral("t"), QStringLiteral("x")));
        QTest::qWait(200);
        QCOMPARE(clicked.size(), 0);

        DesktopNotifier unconnected(QDBusConnection(QStringLiteral("no-such-bus")));
        QVERIFY(!unconnected.Notify(QStringLiteral("t"), QStringLiteral("x")));
    }
};

PELLMAR_UI_TEST(DesktopNotifierTest)
#include "desktop_notifier_test.moc"
