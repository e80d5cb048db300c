// SPDX-License-Identifier: MIT
#pragma once

#include <QDebug>
#include <QFile>
#include <QLibrary>
#include <QString>
#include <QStringList>

// Loads one dynamic library that makes its object through a create export and
// releases it through a free export. T is the interface of the library's object, A the
// argument the create export takes.
//
// The directories are searched in order and the first one holding the library wins;
// with no directory the bare base name is left to the system's own library search.
// Nothing is reported while loading: a library that is missing or does not load simply
// leaves both exports null, and CreateInstance says so.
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
        library.setFileName(dir + base);
        library.load();
        create = reinterpret_cast<CreateFunction>(library.resolve(createSymbol));
        free = reinterpret_cast<FreeFunction>(library.resolve(freeSymbol));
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

    void Unload() { library.unload(); }

    bool HasFreeExport() const { return free != nullptr; }
    // Another export of the library, function or data, or null when it has none (or
    // did not load).
    template <typename P>
    P Resolve(const char* symbol)
    {
        return library.isLoaded() ? reinterpret_cast<P>(library.resolve(symbol)) : nullptr;
    }
    bool IsLoaded() const { return library.isLoaded(); }
    QString FileName() const { return library.fileName(); }
    QString ErrorString() const { return library.errorString(); }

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
    static bool existsIn(const QString& dir, const QString& base)
    {
        for (const QString& file : CandidateFiles(dir, base)) {
            if (QFile::exists(file))
                return true;
        }
        return false;
    }

    QLibrary library;
    CreateFunction create = nullptr;
    FreeFunction free = nullptr;
};
