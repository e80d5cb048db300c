// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// The commands of kxforms. Each returns the process exit code: 0 clean or done,
// 1 problems found or failed, 2 wrong use.
class QKxFormsTool
{
public:
    static int Check(const QStringList& arguments);
    // preview and designer make the application object themselves.
    static int Preview(int& argc, char** argv, bool withDesigner);
    static QString UsageText();
};
