// SPDX-License-Identifier: MIT
#include "host/qkxexeapplication.h"

#include "host/qkxexefilter.h"

// Kept with its own type, since the base holds it only as QKxFilter.
QKxExeApplication::QKxExeApplication(QKxExeFilter* filter, int& argc, char** argv)
    : QKxApplication(filter, argc, argv)
    , exeFilter(filter)
{
}

bool QKxExeApplication::OnAppIn()
{
    // A null filter fails the start, so Run returns 0 before showing anything.
    return exeFilter ? exeFilter->OnAppIn(dllPaths) : false;
}

void QKxExeApplication::OnAppOut()
{
    if (exeFilter)
        exeFilter->OnAppOut();
}
