// SPDX-License-Identifier: MIT
#include "kxctlprocess.h"

#include <QJsonDocument>

KxCtlProcess::KxCtlProcess(QObject* parent)
    : QObject(parent)
{
    // Standard output goes through readOutput to become events. Standard error is only collected
    // as text for errors().
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &KxCtlProcess::readOutput);
    connect(&m_process, &QProcess::readyReadStandardError, this,
            [this] { m_stderr += QString::fromUtf8(m_process.readAllStandardError()); });
}

KxCtlProcess::~KxCtlProcess()
{
    // Terminated rather than killed, so that it removes its socket file.
    if (m_process.state() != QProcess::NotRunning) {
        // The controller gets up to five seconds to exit after terminate. Only then is it killed,
        // followed by a second five-second wait.
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

QString KxCtlProcess::program()
{
    return QStringLiteral(KX_STAGE_DIR "/kxctl");
}

void KxCtlProcess::start(const QStringList& arguments, const QStringList& prefix)
{
    // The prefix comes first. For example, prefix {"env", "A=1"} with arguments {"watch"} gives
    // env A=1 <program> --json watch, and takeFirst makes env the executable. With no prefix, the
    // controller is the executable.
    QStringList args = prefix;
    args << program() << QStringLiteral("--json") << arguments;
    const QString first = args.takeFirst();
    m_process.start(first, args);
}

void KxCtlProcess::send(const QByteArray& line)
{
    // Appends the newline itself, so each call writes exactly one line.
    m_process.write(line + '\n');
}

QList<QJsonObject> KxCtlProcess::events(const QString& type) const
{
    QList<QJsonObject> found;
    for (const QJsonObject& event : m_events)
        if (event.value(QStringLiteral("event")).toString() == type)
            found.append(event);
    return found;
}

void KxCtlProcess::readOutput()
{
    m_pending += m_process.readAllStandardOutput();
    int end;
    // A line without its newline stays in m_pending for the next read. With `{"event":"a"}\n{"ev`,
    // one event is added and `{"ev` waits. Lines that are not JSON objects are dropped.
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QJsonDocument document = QJsonDocument::fromJson(m_pending.left(end));
        m_pending.remove(0, end + 1);
        if (document.isObject())
            m_events.append(document.object());
    }
}
