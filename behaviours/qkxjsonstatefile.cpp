// SPDX-License-Identifier: MIT
#include "behaviours/qkxjsonstatefile.h"

#include "behaviours/jsonfile.h"
#include "behaviours/statefile.h"

#include <QDebug>
#include <QDir>

// Reads the remembered edit values once and writes them back as whole JSON texts through the
// shared state-file helpers. Load returns an empty object when the file is missing, refused, or
// has any read or parse problem, and in that last case it first moves the file aside. Save keeps
// in m_failing whether the previous write failed, so a run of failures warns once and the first
// success after it warns again.
QKxJsonStateFile::QKxJsonStateFile(const QString& path)
    : m_path(path)
{
}

QJsonObject QKxJsonStateFile::Load()
{
    const QString shown = QDir::toNativeSeparators(m_path);
    QByteArray text;
    QString problem;
    const StateFileRead read = ReadStateFile(m_path, MaxJsonFileSize, &text, &problem);
    if (read == StateFileRead::Missing)
        return QJsonObject();
    if (read == StateFileRead::Refused) {
        qWarning().noquote() << "Saved values" << shown << "refused:" << problem << "(left as it is, starting without them)";
        return QJsonObject();
    }
    QJsonObject object;
    if (read == StateFileRead::Read)
        object = ParseJsonObject(text, nullptr, &problem);
    // An empty problem means both the read and the parse succeeded.
    if (problem.isEmpty())
        return object;

    QString why;
    const QString aside = MoveStateFileAside(m_path, &why);
    // An empty path from the move means the file stays where it is.
    if (aside.isEmpty()) {
        qWarning().noquote() << "Saved values" << shown << "not used:" << problem << "; it cannot be moved aside:" << why;
    } else {
        qWarning().noquote() << "Saved values" << shown << "not used:" << problem << "; moved to"
                             << QDir::toNativeSeparators(aside) << "and starting without them";
    }
    return QJsonObject();
}

bool QKxJsonStateFile::Save(const QByteArray& text)
{
    QString problem;
    if (WriteStateFile(m_path, text, &problem)) {
        if (m_failing)
            qWarning().noquote() << "Saved values" << QDir::toNativeSeparators(m_path) << "written again";
        m_failing = false;
        return true;
    }
    if (!m_failing) {
        qWarning().noquote() << "Saved values cannot be written to" << QDir::toNativeSeparators(m_path) << ":" << problem
                             << "(retrying quietly)";
    }
    m_failing = true;
    return false;
}
