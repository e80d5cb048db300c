// SPDX-License-Identifier: MIT
// A small program the host tests start as a separate process, because each process
// holds only one application object.
//   kxhosthelper app                 construct the application, print what it read, run it
//                                    (the event loop, if reached, ends at once)
//   kxhosthelper single [timeout]    take part in the single-instance protocol: the first
//                                    instance shows a minimised window and reports every
//                                    message; a later one sends the text on standard input
#include "behaviours/qkxfilter.h"
#include "host/qkxapplication.h"
#include "host/qkxsingleapplication.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

void Say(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int RunApplication(int& argc, char** argv)
{
    QKxFilter filter;
    QKxApplication app(&filter, argc, argv);
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    const int result = app.Run(false);
    QJsonObject report;
    report.insert(QStringLiteral("dllPaths"), QJsonArray::fromStringList(app.DllPaths()));
    report.insert(QStringLiteral("appDir"), app.AppDir());
    report.insert(QStringLiteral("styleSheet"), app.styleSheet());
    report.insert(QStringLiteral("run"), result);
    report.insert(QStringLiteral("main"), app.MainWidget() != nullptr);
    Say(QJsonDocument(report).toJson(QJsonDocument::Compact));
    return 0;
}

int RunSingle(int& argc, char** argv, int timeout)
{
    QKxSingleApplication app(argc, argv);
    if (app.isRunning()) {
        std::string text;
        std::getline(std::cin, text);
        const bool sent = app.sendMessage(QString::fromStdString(text), timeout);
        Say(QByteArray("sent ") + (sent ? "1" : "0"));
        return 0;
    }
    QWidget window;
    window.resize(200, 100);
    window.showMinimized();
    app.setActivationWindow(&window, true);
    // Reported after the activation that the same message triggers.
    QObject::connect(&app, &QKxSingleApplication::messageReceived, &app, [&window](const QString& message) {
        const bool minimized = window.windowState() & Qt::WindowMinimized;
        Say("received " + message.toUtf8() + "|minimized=" + (minimized ? "1" : "0"));
    }, Qt::QueuedConnection);
    Say("primary " + app.serverPath().toUtf8());
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "app") == 0)
        return RunApplication(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "single") == 0)
        return RunSingle(argc, argv, argc >= 3 ? std::atoi(argv[2]) : 5000);
    std::fprintf(stderr, "usage: kxhosthelper app | single [timeout]\n");
    return 2;
}
