// SPDX-License-Identifier: MIT
#include "imaincallback.h"

// Out of line: the callback's virtual table and type information live in the shell,
// the one place that implements the interface. The destructor keeps position 0.
IMainCallback::~IMainCallback() = default;
