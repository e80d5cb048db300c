// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <QString>

class QWidget;

// A widgets application that knows whether another instance of itself is running
// for the same user, and can hand that instance a message.
//
// The instance is identified by the application's canonical file path and the user.
// The first instance holds a kernel lock on a file in the user's runtime directory
// (the lock dies with its holder, so a killed instance never blocks the next start)
// and listens on a local socket beside it, which only serves as its mailbox (in a
// private directory under /tmp instead when the path beside it is too long for a socket).
class QKxSingleApplication : public QApplication
{
    Q_OBJECT
public:
    QKxSingleApplication(int& argc, char** argv);
    ~QKxSingleApplication() override;

    // True when another instance of this application holds the instance lock for this
    // user. The first call decides: when no other instance holds it, this one takes the
    // lock and starts receiving messages.
    bool isRunning();
    // Sends message to the running instance and waits up to timeout ms for it to be
    // taken in; false when there is none, or it did not take it in time.
    bool sendMessage(const QString& message, int timeout = 5000);

    // From now on every message received activates widget when activateOnMessage is
    // true: it is un-minimised, raised and activated.
    void setActivationWindow(QWidget* widget, bool activateOnMessage = true);
    QWidget* activationWindow() const;

    // The instance's identity and the files that carry it; empty when the runtime
    // directory cannot be used (the mailbox also when no path short enough was found).
    QString id() const;
    QString lockFilePath() const;
    QString serverPath() const;

    // Longest message taken in from another instance, in bytes of UTF-8.
    static constexpr int MaxMessageSize = 64 * 1024;

public slots:
    void activateWindow();

signals:
    void messageReceived(const QString& message);

private:
    class Private;
    Private* d = nullptr;
};
