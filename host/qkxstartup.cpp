// SPDX-License-Identifier: MIT
#include "host/qkxstartup.h"

#include "host/qkxexeapplication.h"
#include "host/qkxexefilter.h"

#include <QThreadPool>

namespace QKxStartup {

int ThreadPoolSize(int reported)
{
    return reported <= 2 ? 1 : reported / 2;
}

// TODO(startup): stale copies, logging, single instance and the controller link join here.
int Main(int argc, char** argv)
{
    QKxExeFilter filter;
    QKxExeApplication app(&filter, argc, argv);
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setMaxThreadCount(ThreadPoolSize(pool->maxThreadCount()));
    const int result = app.Run(true);
    pool->waitForDone(-1);
    qInstallMessageHandler(nullptr);
    return result;
}

} // namespace QKxStartup
