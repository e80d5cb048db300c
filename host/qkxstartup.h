// SPDX-License-Identifier: MIT
#pragma once

// The process's start-up and shutdown sequence.
namespace QKxStartup {

// Runs the whole life of the shell process and returns its exit code.
int Main(int argc, char** argv);

// The global thread pool's size for a reported maximum of reported threads.
int ThreadPoolSize(int reported);

} // namespace QKxStartup
