// SPDX-License-Identifier: MIT
#include "host/qkxlibraryhandle.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace {
// One registry serves the whole process. Its map holds weak pointers, so an entry never keeps a
// QLibrary alive by itself, and holds counts the handles of each object that have not unloaded
// yet.
struct Registry
{
    QMutex mutex;
    QHash<QString, std::weak_ptr<QLibrary>> libraries;
    QHash<QLibrary*, int> holds; // holders that have not unloaded yet
};

Registry& registry()
{
    static Registry instance;
    return instance;
}
} // namespace

QKxLibraryHandle::QKxLibraryHandle(const QString& fileName)
{
    Registry& shared = registry();
    QMutexLocker lock(&shared.mutex);
    // lock() yields null when no live handle has this name, and a fresh QLibrary then replaces the
    // expired entry; otherwise the existing object is shared.
    m_library = shared.libraries.value(fileName).lock();
    if (!m_library) {
        m_library = std::make_shared<QLibrary>(fileName);
        shared.libraries.insert(fileName, m_library);
    }
    ++shared.holds[m_library.get()];
}

QKxLibraryHandle::~QKxLibraryHandle()
{
    Registry& shared = registry();
    QMutexLocker lock(&shared.mutex);
    // The destructor only drops a hold that unload() did not already end; it never unloads the
    // library itself.
    if (m_held && --shared.holds[m_library.get()] == 0)
        shared.holds.remove(m_library.get());
    // A count of one means this handle is the last owner. The entry is found by the object it
    // points to and erased, so no expired pointer stays behind.
    if (m_library.use_count() == 1) {
        for (auto it = shared.libraries.begin(); it != shared.libraries.end(); ++it) {
            if (it.value().lock() == m_library) {
                shared.libraries.erase(it);
                break;
            }
        }
    }
}

void QKxLibraryHandle::unload()
{
    Registry& shared = registry();
    QMutexLocker lock(&shared.mutex);
    if (!m_held)
        return;
    m_held = false;
    // Only the last hold unloads. With two handles on one name, the first unload() takes the count
    // from 2 to 1 and nothing happens; the second takes it to 0 and unloads.
    if (--shared.holds[m_library.get()] == 0) {
        shared.holds.remove(m_library.get());
        m_library->unload();
    }
}
