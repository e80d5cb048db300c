// SPDX-License-Identifier: MIT
// cameras.json, the camera grid's configuration, as the UI loader reads it for a
// placeholder named in extend_widgets: tiles made, placed and sized.
#include "fuzzscratch.h"

#include "behaviours/qkxfilter.h"
#include "composition/qkxuicontainer.h"

#include <QCoreApplication>
#include <QWidget>

namespace {

const char kDescription[] = R"({"extend_widgets": {"QKxCameraesWindow": {"camera_grid": "cameras.json"}}})";

const char kMainForm[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <widget class="QWidget" name="main">
  <layout class="QVBoxLayout" name="layout">
   <item><widget class="QWidget" name="camera_grid"/></item>
  </layout>
 </widget>
</ui>
)";

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KxFuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString dir = KxFuzz::Start();
    KxFuzz::ClearScratch();
    KxFuzz::WriteScratch(QStringLiteral("app.json"), kDescription);
    KxFuzz::WriteScratch(QStringLiteral("main.ui"), kMainForm);
    KxFuzz::WriteScratch(QStringLiteral("cameras.json"), QByteArray(reinterpret_cast<const char*>(data), int(size)));

    QKxFilter filter;
    auto* container = new QKxUiContainer(dir, &filter);
    if (QWidget* form = container->GetWidget(QStringLiteral("main"))) {
        // Laid out and shown once, as the operator sees it.
        form->show();
        QCoreApplication::processEvents();
        delete form;
    }
    delete container;
    KxFuzz::Settle();
    return 0;
}
