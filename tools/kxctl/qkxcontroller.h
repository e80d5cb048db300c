// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QLocalServer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "link/kxprotocol.h"

class QLocalSocket;

// The controller side of the link: listens under an application's name, prints what
// the shell reports and sends it frames. Output is either a readable log or one JSON
// object per line.
class QKxController : public QObject
{
    Q_OBJECT

public:
    enum ExitCode { Ok = 0, UsageError = 1, ListenError = 2, Timeout = 3 };

    struct Options
    {
        QString name;
        bool json = false;
        // listen: stop after this many reports (0: never) or after timeoutMs (0: never).
        int count = 0;
        int timeoutMs = 0;
        // One-shot: frames written in one write to the first shell that reports
        // itself, then the program ends. Empty for listen.
        QList<QJsonObject> oneShot;
        // listen: read objects to send from standard input.
        bool readStdin = false;
    };

    explicit QKxController(const Options& options, QObject* parent = nullptr);

    // Starts listening; false (with the reason printed) when the name cannot be taken.
    bool start();

    // Stops on the user's request: listening ends normally, a one-shot command that
    // has not sent yet counts as timed out.
    void interrupt();

    static QByteArray frames(QList<QJsonObject> objects);

    // Whether name can name a controller: the shell's server name is its executable's
    // base name, a plain name in the temporary directory. Empty names, "." and "..",
    // and names holding a '/' (paths) are refused.
    static bool IsPlainName(const QString& name);

signals:
    void finished(int exitCode);

private slots:
    void onNewConnection();
    void onReadyRead();
    void onDisconnected();
    void onStdin();
    void onTimeout();

private:
    bool nameInUse();
    bool removeStaleSocket();
    void sendOneShot(QLocalSocket* socket);
    void sendTo(QLocalSocket* socket, const QList<QJsonObject>& objects);
    void finish(int exitCode);
    void print(const QJsonObject& event, const QString& text);
    void printError(const QString& text);

    Options m_options;
    QLocalServer m_server;
    QTimer m_timer;
    QHash<QLocalSocket*, KX_PROTOCOL_PARSER> m_parsers;
    QSocketNotifier* m_stdin = nullptr;
    QByteArray m_stdinBuffer;
    int m_reports = 0;
    int m_nextPeer = 1;
    bool m_finished = false;
};
