// SPDX-License-Identifier: MIT
#include "kxmaindemo.h"

// The operator panel's signed click asks who signed (SDK 1.3).
KX_MAIN_SDK_VERSION_EXPORT_NEEDING(1, 3);

KX_MAIN_EXPORT IMainFilter* Main_Create(IMainCallback* callback)
{
    return callback ? new KxMainDemo(callback) : nullptr;
}

KX_MAIN_EXPORT void Main_Delete(IMainFilter* filter)
{
    delete static_cast<KxMainDemo*>(filter);
}
