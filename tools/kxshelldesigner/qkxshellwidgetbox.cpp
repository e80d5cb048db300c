// SPDX-License-Identifier: MIT
#include "qkxshellwidgetbox.h"

#include <QDesignerWidgetBoxInterface>

namespace {

QString ui(const QString& widget, const QString& extra = QString())
{
    return QStringLiteral("<ui language=\"c++\">%1%2</ui>").arg(widget, extra);
}

QString minimumSize(int width, int height)
{
    return QStringLiteral("<property name=\"minimumSize\"><size><width>%1</width><height>%2</height></size></property>")
        .arg(width)
        .arg(height);
}

} // namespace

QString QKxShellWidgetBox::GroupName()
{
    return QStringLiteral("Shell");
}

QVector<QKxShellWidgetBoxEntry> QKxShellWidgetBox::Entries()
{
    return {
        // Promoted by the description: "extend_widgets": { "QKxCameraesWindow": { "camera_grid": "cameras.json" } }
        { QStringLiteral("Camera grid placeholder"),
          ui(QStringLiteral("<widget class=\"QWidget\" name=\"camera_grid\">%1</widget>").arg(minimumSize(320, 240))) },
        // The shell creates its chart where a form has a QCustomPlot promoted from QWidget.
        { QStringLiteral("Chart"),
          ui(QStringLiteral("<widget class=\"QCustomPlot\" name=\"chart\">%1</widget>").arg(minimumSize(320, 200)),
             QStringLiteral("<customwidgets><customwidget><class>QCustomPlot</class><extends>QWidget</extends>"
                            "<header>qcustomplot.h</header><container>0</container></customwidget></customwidgets>")) },
        // Given its scene by the description: "extend_graphicsviews": { "scene_view": { ... } }
        { QStringLiteral("Graphics view with a scene"),
          ui(QStringLiteral("<widget class=\"QGraphicsView\" name=\"scene_view\"/>")) },
        // Replaced by panel.ui when the form is loaded; rename it after the file to include.
        { QStringLiteral("Include placeholder"),
          ui(QStringLiteral("<widget class=\"QWidget\" name=\"WIDGET_UI_FILE_panel\">%1</widget>").arg(minimumSize(120, 80))) },
    };
}

void QKxShellWidgetBox::AddTo(QDesignerWidgetBoxInterface* widgetBox)
{
    if (!widgetBox)
        return;
    for (int group = 0; group < widgetBox->categoryCount(); ++group) {
        if (widgetBox->category(group).name() != GroupName())
            continue;
        // There already (a widget box saved with it): only what it lacks.
        for (const QKxShellWidgetBoxEntry& entry : Entries()) {
            bool present = false;
            for (int i = 0; i < widgetBox->widgetCount(group) && !present; ++i)
                present = widgetBox->widget(group, i).name() == entry.title;
            if (!present)
                widgetBox->addWidget(group, QDesignerWidgetBoxInterface::Widget(entry.title, entry.domXml));
        }
        return;
    }
    // The widget box leaves out a group without entries: it is added whole.
    QDesignerWidgetBoxInterface::Category group(GroupName());
    for (const QKxShellWidgetBoxEntry& entry : Entries())
        group.addWidget(QDesignerWidgetBoxInterface::Widget(entry.title, entry.domXml));
    widgetBox->addCategory(group);
}
