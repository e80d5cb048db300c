// SPDX-License-Identifier: MIT
#include "diagnostics/qkxexetrace.h"

// TODO(diagnostics): log4cplus routing and crash dumps land with their issue.
void configureLogging(const QString&, const QString&)
{
}

void outputMessage(QtMsgType, const QMessageLogContext&, const QString&)
{
}
