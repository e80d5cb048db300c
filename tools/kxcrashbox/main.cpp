// SPDX-License-Identifier: MIT
// kxcrashbox <dump file name>
// kxcrashbox --no-dump <error number>
//
// Shows the critical box that tells the operator the shell crashed: with the name of
// the dump that was written, or that none could be written and why (the crashed
// process's error number, and the working directory it shares with this program).
// Returns when the operator closes it. Without a display Qt cannot start and the
// program ends at once, which lets the crashed process end too.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QString>

#include <string.h>

namespace {

QString missingDumpText(const char* errorNumber)
{
    bool ok = false;
    const int error = QByteArray(errorNumber).toInt(&ok);
    QString text = QStringLiteral("No crash dump could be written");
    // The working directory is the crashed process's own; it is empty when that
    // directory no longer exists.
    const QString directory = QDir::currentPath();
    if (!directory.isEmpty())
        text += QStringLiteral(" in ") + QDir::toNativeSeparators(directory);
    if (ok && error > 0)
        text += QStringLiteral(": ") + QString::fromLocal8Bit(strerror(error));
    return text + QLatin1Char('.');
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString text;
    if (argc > 1 && strcmp(argv[1], "--no-dump") == 0)
        text = missingDumpText(argc > 2 ? argv[2] : "");
    else if (argc > 1)
        text = QString::fromLocal8Bit(argv[1]);
    QMessageBox::critical(nullptr, QStringLiteral("error"), text, QMessageBox::Ok, QMessageBox::NoButton);
    return 0;
}
