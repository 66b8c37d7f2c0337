#pragma once
// One desktop program per user and application folder: a second start
// asks the first one, over a local socket, to bring its main window to the
// front, and ends.

#include <QObject>
#include <QString>

class QLocalServer;

namespace pellmar::ui {

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // The socket's name for an application folder.
    static QString ServerName(const QString& appFolder);

    explicit SingleInstance(const QString& appFolder, QObject* parent = nullptr);

    // True when this is the first program: it listens from now on. False
    // when another one answered; it was asked to show itself.
    bool Claim();

  signals:
    void showRequested();

  private:
    QString name_;
    QLocalServer* server_ = nullptr;
};

}  // namespace pellmar::ui
