// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

// Routes Qt's messages to log4cplus, configured from a properties file beside the
// executable, and installs the crash-dump handlers first.
//
// directory: the executable's absolute directory, without a trailing separator.
// baseName: the executable's name up to its first dot.
void configureLogging(const QString& directory, const QString& baseName);

// The Qt message handler that configureLogging installs.
void outputMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);
