// SPDX-License-Identifier: MIT
#pragma once

#include "host/qkxlibraryhandle.h"
#include "host/qkxmodulebinary.h"

#include <QDebug>
#include <QFile>
#include <QLibrary>
#include <QString>
#include <QStringList>

#include <memory>

// Loads one dynamic library that makes its object through a create export and
// releases it through a free export. T is the interface of the library's object, A the
// argument the create export takes.
//
// The directories are searched in order and the first one holding the library wins;
// with no directory the bare base name is left to the system's own library search.
// Nothing is reported while loading: a library that is missing or does not load simply
// leaves both exports null, and CreateInstance says so. A library file built against
// another Qt major version than the shell's is not loaded at all (QtRefusal says why):
// bringing a second Qt into the process runs its code before any check could.
template <typename T, typename A>
class CDllModule
{
public:
    using CreateFunction = T* (*)(A);
    using FreeFunction = void (*)(T*);

    CDllModule(const char* baseName, const char* createSymbol, const char* freeSymbol,
               const QStringList& directories)
    {
        const QString base = QString::fromUtf8(baseName);
        QString dir;
        for (const QString& candidate : directories) {
            dir = candidate;
            if (existsIn(dir, base))
                break;
        }
        const QString file = fileIn(dir, base);
        handle = std::make_unique<QKxLibraryHandle>(dir + base);
        if (!file.isEmpty())
            qtRefusal = QKxModuleBinary::QtMismatch(file);
        if (!qtRefusal.isEmpty()) {
            refusedFile = file;
            return;
        }
        library().load();
        create = reinterpret_cast<CreateFunction>(library().resolve(createSymbol));
        free = reinterpret_cast<FreeFunction>(library().resolve(freeSymbol));
    }

    CDllModule(const CDllModule&) = delete;
    CDllModule& operator=(const CDllModule&) = delete;

    T* CreateInstance(A argument)
    {
        if (!create) {
            qDebug() << "Failed to get the export init function in module init";
            return nullptr;
        }
        return create(argument);
    }

    void ReleaseInstance(T* object)
    {
        if (free)
            free(object);
    }

    void Unload() { handle->unload(); }

    bool HasFreeExport() const { return free != nullptr; }
    // Another export of the library, function or data, or null when it has none (or
    // did not load).
    template <typename P>
    P Resolve(const char* symbol)
    {
        return library().isLoaded() ? reinterpret_cast<P>(library().resolve(symbol)) : nullptr;
    }
    bool IsLoaded() const { return library().isLoaded(); }
    QString FileName() const { return refusedFile.isEmpty() ? library().fileName() : refusedFile; }
    QString ErrorString() const { return qtRefusal.isEmpty() ? library().errorString() : qtRefusal; }
    // Why the library was not loaded because of its Qt major version; empty otherwise.
    QString QtRefusal() const { return qtRefusal; }

    // The file names under which QLibrary would find the library base in dir. A base
    // that already carries a library suffix is taken as it stands.
    static QStringList CandidateFiles(const QString& dir, const QString& base)
    {
        if (base.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive)
            || base.endsWith(QLatin1String(".so"), Qt::CaseInsensitive)
            || base.endsWith(QLatin1String(".dylib"), Qt::CaseInsensitive))
            return { dir + base };
#if defined(Q_OS_WIN)
        return { dir + base + QLatin1String(".dll") };
#elif defined(Q_OS_MACOS)
        return { dir + QLatin1String("lib") + base + QLatin1String(".dylib"),
                 dir + base + QLatin1String(".dylib") };
#else
        return { dir + QLatin1String("lib") + base + QLatin1String(".so"),
                 dir + base + QLatin1String(".so") };
#endif
    }

private:
    // The file that loading would take from dir, or empty when dir has none (the
    // system's own search then finds it, or not).
    static QString fileIn(const QString& dir, const QString& base)
    {
        for (const QString& file : CandidateFiles(dir, base)) {
            if (QFile::exists(file))
                return file;
        }
        return QString();
    }
    static bool existsIn(const QString& dir, const QString& base) { return !fileIn(dir, base).isEmpty(); }

    // Every loader of the same library shares one QLibrary (see QKxLibraryHandle).
    std::unique_ptr<QKxLibraryHandle> handle;
    QLibrary& library() const { return handle->library(); }
    CreateFunction create = nullptr;
    FreeFunction free = nullptr;
    QString qtRefusal;
    QString refusedFile;
};
