/*
 * Claim first probes the socket name for this user and folder. An answer means another program
 * runs, and it is sent a show request. Otherwise this object becomes the server and emits
 * showRequested for each client whose data contains "show".
 */
#include "ui/program/single_instance.h"

#include <unistd.h>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

namespace pellmar::ui {

namespace {
const QByteArray kShowRequest = "show\n";
}

QString SingleInstance::ServerName(const QString& appFolder) {
    // The first 16 hex digits of the folder's SHA-1 plus the user id give each user and folder its
    // own name, for example "pellmar-1000-" followed by those 16 digits.
    const QByteArray hash =
        QCryptographicHash::hash(appFolder.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("pellmar-%1-%2").arg(::getuid()).arg(QString::fromLatin1(hash));
}

SingleInstance::SingleInstance(const QString& appFolder, QObject* parent)
    : QObject(parent), name_(ServerName(appFolder)) {}

bool SingleInstance::Claim() {
    QLocalSocket probe;
    probe.connectToServer(name_);
    // No connection within 500 ms counts as no running program.
    if (probe.waitForConnected(500)) {
        probe.write(kShowRequest);
        probe.waitForBytesWritten(500);
        probe.disconnectFromServer();
        return false;
    }
    server_ = new QLocalServer(this);
    // Only the same user may connect to the socket.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        // Nobody answered, so the socket file is left over from a crash.
        QLocalServer::removeServer(name_);
        server_->listen(name_);
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                // The request is matched anywhere in the data read, so its trailing newline does
                // not matter.
                if (client->readAll().contains("show"))
                    emit showRequested();
            });
            // Each client is deleted once it disconnects.
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        }
    });
    return true;
}

}  // namespace pellmar::ui
