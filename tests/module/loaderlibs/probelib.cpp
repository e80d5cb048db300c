// SPDX-License-Identifier: MIT
// A tiny library for the loader's tests: its create export tells which copy of the
// library was loaded. Built with and without the create export.
#if defined(_WIN32)
#define PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The SDK version export, written by the SDK's own macro or by hand (for versions the
// SDK at hand cannot write).
#if defined(PROBE_SDK_MACRO)
#include "imainfilter.h"
KX_MAIN_SDK_VERSION_EXPORT;
#elif defined(PROBE_SDK_VERSION)
PROBE_EXPORT const int Main_SdkVersion[4] = { PROBE_SDK_VERSION };
#endif

// Built against another Qt major version than the shell's: the probe calls into that
// Qt (declared by hand, the other Qt's headers are not on the include path).
#if defined(PROBE_OTHER_QT)
extern "C" const char* qVersion();
PROBE_EXPORT const char* Probe_QtVersion()
{
    return qVersion();
}
#endif

#ifndef PROBE_WITHOUT_CREATE
namespace {
int g_value = 0;
}

PROBE_EXPORT int* Probe_Create(int argument)
{
    g_value = PROBE_ID * 1000 + argument;
    return &g_value;
}
#endif

PROBE_EXPORT void Probe_Free(int* value)
{
    *value = -1;
}
