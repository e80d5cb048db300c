// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

#include "host/cdllmodule.h"
#include "imaincallback.h"
#include "imainfilter.h"

// The main module's life: finds and loads its library, refuses one built against the
// other Qt major version or a newer SDK, makes its object through Main_Create, starts
// it with Init and releases it through Main_Delete. The library stays mapped until the
// host is destroyed (or loads again): objects the module made may outlive its object.
class QKxModuleHost
{
public:
    using ModuleLoader = CDllModule<IMainFilter, IMainCallback*>;

    QKxModuleHost() = default;
    ~QKxModuleHost();
    QKxModuleHost(const QKxModuleHost&) = delete;
    QKxModuleHost& operator=(const QKxModuleHost&) = delete;

    // Loads baseName from the first of directories that holds it, makes the module's
    // object with callback and starts it. False, with the reason logged, when any step
    // fails; what a failed step left (an object whose Init refused) is kept until the
    // next Load, Release or the host's end.
    bool Load(const QString& baseName, const QStringList& directories, IMainCallback* callback);

    // Releases the module's object; its library too when unload is true.
    void Release(bool unload = true);

    IMainFilter* Module() const { return m_module; }

    // Whether a module whose Main_SdkVersion export is version (null: it has none) may
    // be loaded by this shell; reason says why not. A module without the export was
    // built with an SDK older than 1.1 and is accepted.
    static bool AcceptsModuleSdk(const int* version, QString* reason);

private:
    ModuleLoader* m_loader = nullptr;
    IMainFilter* m_module = nullptr;
};
