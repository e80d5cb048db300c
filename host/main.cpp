// SPDX-License-Identifier: MIT
#include "host/qkxstartup.h"

int main(int argc, char** argv)
{
    // QKxStartup::Main's result becomes the process's exit code.
    return QKxStartup::Main(argc, argv);
}
