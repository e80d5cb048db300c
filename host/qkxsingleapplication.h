// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>

class QWidget;

// A widgets application that knows whether another instance of itself is running
// for the same user, and can hand that instance a message.
class QKxSingleApplication : public QApplication
{
    Q_OBJECT
public:
    QKxSingleApplication(int& argc, char** argv);
    ~QKxSingleApplication() override;

    // True when another instance of this application answers for this user.
    bool isRunning();
    // Sends a message to the running instance; false when none took it in time.
    bool sendMessage(const QString& message, int timeout = 5000);

    // From now on every message received activates widget when activateOnMessage is
    // true: it is un-minimised, raised and activated.
    void setActivationWindow(QWidget* widget, bool activateOnMessage = true);
    QWidget* activationWindow() const;

public slots:
    void activateWindow();

signals:
    void messageReceived(const QString& message);

private:
    class Private;
    Private* d = nullptr;
};
