// SPDX-License-Identifier: MIT
// The application description (app.json) as the shell reads it at start: the UI
// container's members (widgets, extend_widgets, extend_graphicsviews, resources), the
// state directory, the library directories, the accounts' settings and the keyboard,
// then the main form and every form the description names.
#include "fuzzscratch.h"

#include "behaviours/qkxfilter.h"
#include "behaviours/qkxkeyboard.h"
#include "composition/qkxuicontainer.h"
#include "host/qkxapplication.h"
#include "host/qkxstatedirectory.h"
#include "users/qkxuserssettings.h"

#include <QJsonObject>
#include <QPointer>
#include <QWidget>

namespace {

// A form with every place the description reaches into: a graphics view and a camera
// grid placeholder under the names the seeds use, and an include.
const char kMainForm[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>main</class>
 <widget class="QWidget" name="main">
  <layout class="QVBoxLayout" name="layout">
   <item><widget class="QGraphicsView" name="view"/></item>
   <item><widget class="QWidget" name="camera_grid"/></item>
   <item><widget class="QWidget" name="WIDGET_UI_FILE_part"/></item>
  </layout>
 </widget>
</ui>
)";

const char kPartForm[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <widget class="QWidget" name="part">
  <layout class="QHBoxLayout" name="part_layout">
   <item><widget class="QLineEdit" name="part_edit"/></item>
   <item><widget class="QGraphicsView" name="view"/></item>
  </layout>
 </widget>
</ui>
)";

const char kCameras[] = R"({"cameraes": {"c1": {"position": [0, 0], "space": 2, "title": "one",
 "title_rect": [0, 0, 40, 10], "pic_rect": [0, 12, 40, 30]}}})";

// Forms opened per input beyond main: a description may name many.
constexpr int MaxFormsOpened = 4;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString dir = KxFuzz::Start();
    KxFuzz::ClearScratch();
    KxFuzz::WriteScratch(QStringLiteral("main.ui"), kMainForm);
    KxFuzz::WriteScratch(QStringLiteral("part.ui"), kPartForm);
    KxFuzz::WriteScratch(QStringLiteral("cameras.json"), kCameras);
    KxFuzz::WriteScratch(QStringLiteral("app.json"), QByteArray(reinterpret_cast<const char*>(data), int(size)));

    QKxFilter filter;
    {
        QKxUiContainer container(dir, &filter);
        const QJsonObject description = container.Description();

        QKxStateDirectory::FromDescription(description);
        QKxApplication::LibraryDirectories(description);
        const QKxUsersSettings users = QKxUsersSettings::FromDescription(description);
        for (int key = 0; key < QKxUsersSettings::KeyCount; ++key)
            users.Value(QKxUsersSettings::Key(key));
        QKxKeyboard::Program(description);
        QKxKeyboard::Arguments(description);

        QList<QPointer<QWidget>> forms;
        forms.append(container.GetWidget(QStringLiteral("main")));
        const QJsonObject widgets = description.value(QStringLiteral("widgets")).toObject();
        int opened = 0;
        for (auto it = widgets.begin(); it != widgets.end() && opened < MaxFormsOpened; ++it, ++opened)
            forms.append(container.GetWidget(it.key()));
        for (const QPointer<QWidget>& form : forms)
            delete form.data();
    }
    KxFuzz::Settle();
    return 0;
}
