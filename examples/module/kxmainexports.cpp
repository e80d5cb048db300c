// SPDX-License-Identifier: MIT
#include "kxmaindemo.h"

KX_MAIN_SDK_VERSION_EXPORT;

KX_MAIN_EXPORT IMainFilter* Main_Create(IMainCallback* callback)
{
    return callback ? new KxMainDemo(callback) : nullptr;
}

KX_MAIN_EXPORT void Main_Delete(IMainFilter* filter)
{
    delete static_cast<KxMainDemo*>(filter);
}
