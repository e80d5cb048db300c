// SPDX-License-Identifier: MIT
#pragma once

#include <QLibrary>
#include <QString>

#include <memory>

// A loader's hold on a dynamic library, shared with every other hold on the same file
// name in the process through one QLibrary object. Qt 6 unloads a library on the first
// QLibrary::unload() of any of the QLibrary objects that loaded it, where Qt 5 waited
// for all of them: a loader that gave up its copy would take the code away from under
// another that still runs it. With one object per name, the library goes only when
// its last holder unloads it.
class QKxLibraryHandle
{
public:
    explicit QKxLibraryHandle(const QString& fileName);
    ~QKxLibraryHandle();
    QKxLibraryHandle(const QKxLibraryHandle&) = delete;
    QKxLibraryHandle& operator=(const QKxLibraryHandle&) = delete;

    QLibrary& library() const { return *m_library; }
    // Unloads the library unless another holder still has it; the hold ends either way.
    void unload();

private:
    std::shared_ptr<QLibrary> m_library;
    bool m_held = true;
};
