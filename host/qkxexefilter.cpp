// SPDX-License-Identifier: MIT
#include "host/qkxexefilter.h"

QKxExeFilter::QKxExeFilter(QObject* parent)
    : QKxFilter(parent)
{
}

QKxExeFilter::~QKxExeFilter() = default;

// TODO(module): the main module is loaded here once its loader lands.
bool QKxExeFilter::OnAppIn(const QStringList&)
{
    return true;
}

void QKxExeFilter::OnAppOut()
{
}
