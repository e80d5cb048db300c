// SPDX-License-Identifier: MIT
#include "qkxuserstool.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    // The application object comes first, because arguments() and applicationDirPath() depend on
    // it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kxusers"));
    QKxUsersTool tool;
    return tool.Run(QCoreApplication::arguments());
}
