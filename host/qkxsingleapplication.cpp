// SPDX-License-Identifier: MIT
// Placeholder until the single-instance channel lands: reports no other instance.
#include "host/qkxsingleapplication.h"

#include <QWidget>

class QKxSingleApplication::Private
{
public:
    QPointer<QWidget> window;
    bool activateOnMessage = false;
};

QKxSingleApplication::QKxSingleApplication(int& argc, char** argv)
    : QApplication(argc, argv)
    , d(new Private)
{
}

QKxSingleApplication::~QKxSingleApplication()
{
    delete d;
}

bool QKxSingleApplication::isRunning()
{
    return false;
}

bool QKxSingleApplication::sendMessage(const QString&, int)
{
    return false;
}

void QKxSingleApplication::setActivationWindow(QWidget* widget, bool activateOnMessage)
{
    d->window = widget;
    d->activateOnMessage = activateOnMessage;
}

QWidget* QKxSingleApplication::activationWindow() const
{
    return d->window;
}

void QKxSingleApplication::activateWindow()
{
    if (!d->window)
        return;
    d->window->setWindowState(d->window->windowState() & ~Qt::WindowMinimized);
    d->window->raise();
    d->window->activateWindow();
}
