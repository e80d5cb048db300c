// SPDX-License-Identifier: MIT
#include "fuzzscratch.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdlib>

namespace {

// The one scratch directory for the whole process, null until the first Start; every other
// function here calls Start first, so any of them may be the first call of a run.
QTemporaryDir* scratch = nullptr;

// Installed by Start unless KX_FUZZ_VERBOSE is set: every message below fatal prints nothing, so a
// run's log holds only the fuzzer's own output.
void dropMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // A fatal message still ends the process, and says why.
    if (type == QtFatalMsg) {
        fprintf(stderr, "fatal: %s\n", qPrintable(message));
        std::abort();
    }
}

} // namespace

namespace KxFuzz {

QString Start()
{
    if (!scratch) {
        // The platform must be set before the application object is made, since it is chosen while
        // that object is built.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static because QApplication keeps references to argc and argv for as long as it lives.
        static int argc = 1;
        static char name[] = "kxfuzz";
        static char* argv[] = {name, nullptr};
        // Once for the whole run: the application object is never deleted.
        new QApplication(argc, argv);
        if (qEnvironmentVariableIsEmpty("KX_FUZZ_VERBOSE"))
            qInstallMessageHandler(dropMessage);
        // QTemporaryDir replaces the XXXXXX with random characters, so parallel runs get separate
        // directories.
        scratch = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/kxfuzz-XXXXXX"));
        if (!scratch->isValid()) {
            fprintf(stderr, "cannot make a scratch directory in %s\n", qPrintable(QDir::tempPath()));
            std::abort();
        }
        // The directory goes when the process ends normally.
        std::atexit([] { delete scratch; });
    }
    // The trailing separator lets callers append a plain name, as Start() + "main.ui".
    return scratch->path() + QLatin1Char('/');
}

void ClearScratch()
{
    QDir dir(Start());
    // Only files go, hidden ones included; a subdirectory a target made stays.
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
}

bool WriteScratch(const QString& name, const QByteArray& content)
{
    QFile file(Start() + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // True only when every byte was written; a short write gives false.
    return file.write(content) == content.size();
}

QByteArray SourceFile(const QString& relativePath)
{
    QFile file(QStringLiteral(KX_SOURCE_ROOT "/") + relativePath);
    if (!file.open(QIODevice::ReadOnly)) {
        fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
        std::abort();
    }
    return file.readAll();
}

// Worked example, default main.ui: "A\n%% b.ui\nB" gives main.ui = "A\n" (the line break before a
// marker stays in the earlier file) and b.ui = "B".
QList<QPair<QString, QByteArray>> SplitFiles(const uint8_t* data, size_t size, const QString& defaultName)
{
    // Letters, digits, '_' or '-' first, then up to 40 more that may include '.', so ".x", "../x"
    // and names holding '/' are dropped.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9_.-]{0,40}$"));
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    QList<QPair<QString, QByteArray>> files;
    // A repeated name overwrites the earlier content in its place; a new name past MaxFiles is
    // dropped silently.
    auto add = [&files](const QString& name, const QByteArray& content) {
        if (!plainName.match(name).hasMatch())
            return;
        for (auto& file : files) {
            if (file.first == name) {
                file.second = content;
                return;
            }
        }
        if (files.size() < MaxFiles)
            files.append(qMakePair(name, content));
    };

    QString name = defaultName;
    int start = 0;
    int pos = 0;
    // Walks from line start to line start; pos may equal the size only after a marker that ended
    // the input.
    while (pos <= input.size()) {
        const bool atLineStart = pos == 0 || input.at(pos - 1) == '\n';
        if (pos < input.size() && atLineStart && input.mid(pos, 3) == "%% ") {
            add(name, input.mid(start, pos - start));
            int end = input.indexOf('\n', pos);
            // A marker on the last line with no line break sets start past the end, so the check
            // at the end makes no file for it; with a line break it makes an empty one.
            if (end < 0)
                end = input.size();
            // trimmed also drops the '\r' of a CRLF line.
            name = QString::fromUtf8(input.mid(pos + 3, end - pos - 3)).trimmed();
            start = end + 1;
            pos = end + 1;
            continue;
        }
        const int next = input.indexOf('\n', pos);
        if (next < 0)
            break;
        pos = next + 1;
    }
    if (start <= input.size())
        add(name, input.mid(start));
    return files;
}

void Settle()
{
    // The second pass takes the deletions posted while the first one ran.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace KxFuzz
