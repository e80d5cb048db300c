// SPDX-License-Identifier: MIT
#include "qkxformstool.h"

#include <QCoreApplication>

#include <cstring>

int main(int argc, char** argv)
{
    // The preview needs the shell's widgets application; the check needs no display.
    if (argc > 1 && (std::strcmp(argv[1], "preview") == 0 || std::strcmp(argv[1], "designer") == 0))
        return QKxFormsTool::Preview(argc, argv, std::strcmp(argv[1], "designer") == 0);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kxforms"));
    return QKxFormsTool::Check(QCoreApplication::arguments());
}
