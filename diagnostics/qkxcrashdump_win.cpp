// SPDX-License-Identifier: MIT
#include "diagnostics/qkxcrashdump.h"

#include <QDateTime>
#include <QMessageBox>

#include <windows.h>
#include <dbghelp.h>

namespace {

// Runs as the process's unhandled-exception filter: it writes a minidump named by the current time
// in milliseconds, then shows that name in a message box.
LONG WINAPI writeCrashDump(EXCEPTION_POINTERS* exception)
{
    const QString name = QString::number(QDateTime::currentMSecsSinceEpoch()) + QStringLiteral(".dmp");
    // CREATE_ALWAYS replaces an existing file of the same name, such as one left by a crash in the
    // same millisecond.
    HANDLE file = CreateFileW(reinterpret_cast<LPCWSTR>(name.utf16()), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        MINIDUMP_EXCEPTION_INFORMATION info;
        info.ThreadId = GetCurrentThreadId();
        info.ExceptionPointers = exception;
        info.ClientPointers = TRUE;
        MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &info,
                          nullptr, nullptr);
        CloseHandle(file);
    }
    QMessageBox::critical(nullptr, QStringLiteral("error"), name, QMessageBox::Ok, QMessageBox::NoButton);
    // Reports the exception as handled, so the process ends here.
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

// The helper program goes unused; the filter's message box takes its place.
void QKxCrashDump::Install(const QString&)
{
    SetUnhandledExceptionFilter(writeCrashDump);
}

void QKxCrashDump::PrepareCurrentThread()
{
}
