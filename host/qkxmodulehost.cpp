// SPDX-License-Identifier: MIT
#include "host/qkxmodulehost.h"

#include <QDebug>

// The library is unloaded here or on the next Load, never earlier.
QKxModuleHost::~QKxModuleHost()
{
    Release();
}

bool QKxModuleHost::Load(const QString& baseName, const QStringList& directories, IMainCallback* callback)
{
    // A second load must not leak the first one's module.
    Release();

    qWarning() << "Load Main.dll";
    // The loader is kept even when a later step fails, so Release can still reach it.
    m_loader = new ModuleLoader(baseName.toLocal8Bit().constData(), "Main_Create", "Main_Delete", directories);

    if (!m_loader->QtRefusal().isEmpty()) {
        qWarning().noquote() << "Main module refused:" << m_loader->FileName() << "is not loaded," << m_loader->QtRefusal();
        return false;
    }
    QString refusal;
    // This check is skipped when the library did not load. In that case CreateInstance returns
    // null, and the loader's error is logged below.
    if (m_loader->IsLoaded()
        && !AcceptsModuleSdk(m_loader->Resolve<const int*>("Main_SdkVersion"), &refusal)) {
        qWarning() << "Main module not created:" << m_loader->FileName() << refusal;
        return false;
    }

    qWarning() << "Get filter from main.dll";
    m_module = m_loader->CreateInstance(callback);
    if (!m_module) {
        // The reason for a library that did not load is only known here: say it.
        qWarning() << "Main module not created:" << m_loader->FileName() << m_loader->ErrorString();
        return false;
    }

    qWarning() << "Init MainFilter";
    // On a false Init the object stays in m_module until the next Release.
    if (!m_module->Init()) {
        qWarning() << "Main module refused to start: Init returned false";
        return false;
    }
    return true;
}

// The array must hold at least four ints. Indexes 0 and 1 are the SDK the module was built with,
// and 2 and 3 the oldest shell SDK it needs. With a shell SDK of 1.2, {1,3,1,1} is accepted
// because only a newer major is refused. {2,0,1,0} is refused, and so is {1,0,1,3}.
bool QKxModuleHost::AcceptsModuleSdk(const int* version, QString* reason)
{
    if (!version) {
        qDebug() << "Main module exports no SDK version: taken as built with an SDK older than 1.1";
        return true;
    }
    const auto text = [](int major, int minor) { return QStringLiteral("%1.%2").arg(major).arg(minor); };
    const QString shell = text(KX_SHELL_SDK_VERSION, KX_SHELL_SDK_VERSION_MINOR);
    if (version[0] > KX_SHELL_SDK_VERSION) {
        *reason = QStringLiteral("built with SDK %1, a major version newer than this shell's SDK %2")
                      .arg(text(version[0], version[1]), shell);
        return false;
    }
    if (version[2] > KX_SHELL_SDK_VERSION
        || (version[2] == KX_SHELL_SDK_VERSION && version[3] > KX_SHELL_SDK_VERSION_MINOR)) {
        *reason = QStringLiteral("needs a shell with SDK %1 or newer; this shell has SDK %2")
                      .arg(text(version[2], version[3]), shell);
        return false;
    }
    return true;
}

// Release(false) ends the object but keeps the loader, so the library stays mapped for objects the
// module made.
void QKxModuleHost::Release(bool unload)
{
    if (m_loader) {
        if (m_module)
            m_loader->ReleaseInstance(m_module);
        m_module = nullptr;
        if (unload) {
            m_loader->Unload();
            delete m_loader;
            m_loader = nullptr;
        }
    }
    // m_module is cleared even when there was no loader.
    m_module = nullptr;
}
