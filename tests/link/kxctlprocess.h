// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>

// The reference controller kxctl run as a separate process in --json mode; every line
// it prints becomes an event the test can look at.
class KxCtlProcess : public QObject
{
    Q_OBJECT

public:
    explicit KxCtlProcess(QObject* parent = nullptr);
    ~KxCtlProcess() override;

    static QString program();

    // prefix runs kxctl through another program (for example to change the user).
    void start(const QStringList& arguments, const QStringList& prefix = {});
    void send(const QByteArray& line);

    QList<QJsonObject> events(const QString& type) const;
    int count(const QString& type) const { return events(type).size(); }
    QString errors() const { return m_stderr; }
    QProcess& process() { return m_process; }

private:
    void readOutput();

    QProcess m_process;
    QByteArray m_pending;
    QList<QJsonObject> m_events;
    QString m_stderr;
};
