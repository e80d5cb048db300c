// SPDX-License-Identifier: MIT
#pragma once

#include "host/qkxapplication.h"

class QKxExeFilter;

// The executable's application: ties the start and stop of the product side to the
// executable's filter, which loads and releases the main module.
class QKxExeApplication : public QKxApplication
{
    Q_OBJECT
public:
    QKxExeApplication(QKxExeFilter* filter, int& argc, char** argv);

    bool OnAppIn() override;
    void OnAppOut() override;

private:
    QKxExeFilter* exeFilter = nullptr;
};
