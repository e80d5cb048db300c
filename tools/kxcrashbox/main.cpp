// SPDX-License-Identifier: MIT
// kxcrashbox <dump file name>
//
// Shows the critical box that tells the operator a crash dump was written, and returns
// when the operator closes it. Without a display Qt cannot start and the program ends
// at once, which lets the crashed process end too.
#include <QApplication>
#include <QMessageBox>
#include <QString>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString name = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    QMessageBox::critical(nullptr, QStringLiteral("error"), name, QMessageBox::Ok, QMessageBox::NoButton);
    return 0;
}
