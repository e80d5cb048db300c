// SPDX-License-Identifier: MIT
#include "diagnostics/qkxexetrace.h"

#include "diagnostics/qkxcrashdump.h"

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <log4cplus/configurator.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

namespace {

// One lock for every handler call of the process. It is a plain (non-recursive) mutex
// constructed before main runs: nothing inside the handler may emit a Qt message.
QMutex g_handlerLock;

// The crash box sits beside the executable unless the environment names another
// program (an empty value means no box at all).
QString crashHelperProgram(const QString& directory)
{
    if (qEnvironmentVariableIsSet("KX_CRASH_HELPER"))
        return qEnvironmentVariable("KX_CRASH_HELPER");
    return directory + QStringLiteral("/kxcrashbox");
}

} // namespace

void configureLogging(const QString& directory, const QString& baseName)
{
    // Crash handlers come first, before any file is touched, so that even a crash
    // while the configuration is read leaves a dump.
    QKxCrashDump::Install(crashHelperProgram(directory));

    const QString dir = directory + QLatin1Char('/');
    QString base = baseName;
    if (base.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        base.chop(4);

    const QString ownFile = dir + base + QStringLiteral("_log4cplus.properties");
    const QString defaultFile = dir + QStringLiteral("log4cplus.properties");
    QString file = ownFile;
    bool fellBack = false;
    if (!QFile::exists(file)) {
        file = defaultFile;
        fellBack = true;
    }

    // This build of log4cplus uses narrow strings: the path goes in the system's 8-bit
    // encoding, which is also what the file system expects.
    const QByteArray path = file.toLocal8Bit();
    log4cplus::PropertyConfigurator::doConfigure(
        log4cplus::tstring(path.constData(), static_cast<size_t>(path.size())),
        log4cplus::Logger::getDefaultHierarchy(), 0);

    qInstallMessageHandler(outputMessage);

    if (fellBack) {
        // Streamed as a QString, so QDebug quotes it; the two-argument arg() keeps a
        // "%2" inside the first path from being substituted.
        qWarning() << QStringLiteral("Log4cpp config file (%1) for this app not exist. "
                                     "Will use default log config file(%2)")
                          .arg(ownFile, defaultFile);
    }
}

void outputMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    Q_UNUSED(context)
    static const log4cplus::Logger logger = log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("root"));

    QMutexLocker locker(&g_handlerLock);

    log4cplus::LogLevel level;
    switch (type) {
    case QtDebugMsg:
        level = log4cplus::DEBUG_LOG_LEVEL;
        break;
    case QtWarningMsg:
        level = log4cplus::WARN_LOG_LEVEL;
        break;
    case QtCriticalMsg:
        level = log4cplus::ERROR_LOG_LEVEL;
        break;
    case QtFatalMsg:
        level = log4cplus::FATAL_LOG_LEVEL;
        break;
    default:
        // Info messages (and anything unknown) never reach the log.
        return;
    }

    // Test before converting: a disabled level costs one lock and this check.
    if (!logger.isEnabledFor(level))
        return;

    const QByteArray text = message.toLocal8Bit();
    // The recorded location is this handler's, never the message's own.
    log4cplus::detail::macro_forced_log(logger, level,
                                        log4cplus::tstring(text.constData(), static_cast<size_t>(text.size())),
                                        __FILE__, __LINE__, LOG4CPLUS_MACRO_FUNCTION());
}
