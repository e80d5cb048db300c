// SPDX-License-Identifier: MIT
#include "widgetmap.h"

#include "imaincallback.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QRegExp>
#include <QSaveFile>
#include <QScreen>
#include <QSet>
#include <QWidget>

namespace {
constexpr int kIntervalMs = 300;

QJsonObject Geometry(const QWidget* widget)
{
    const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
    QJsonObject entry;
    entry.insert(QLatin1String("x"), origin.x());
    entry.insert(QLatin1String("y"), origin.y());
    entry.insert(QLatin1String("w"), widget->width());
    entry.insert(QLatin1String("h"), widget->height());
    entry.insert(QLatin1String("visible"), widget->isVisible());
    return entry;
}

// The shown text of the widgets a script checks; a password field's text stays out.
void AddText(QJsonObject& entry, const QWidget* widget)
{
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        if (edit->echoMode() == QLineEdit::Normal)
            entry.insert(QLatin1String("text"), edit->text());
    } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        entry.insert(QLatin1String("text"), label->text());
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        entry.insert(QLatin1String("text"), button->text());
    } else if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
        entry.insert(QLatin1String("text"), combo->currentText());
    }
}
}

WidgetMap::WidgetMap(IMainCallback* shell, const QString& path, QObject* parent)
    : QObject(parent)
    , m_shell(shell)
    , m_path(path)
{
    connect(&m_timer, &QTimer::timeout, this, &WidgetMap::Write);
    m_timer.start(kIntervalMs);
}

WidgetMap* WidgetMap::FromEnvironment(IMainCallback* shell, QObject* parent)
{
    const QString path = qEnvironmentVariable("KX_DEMO_WIDGET_MAP");
    return path.isEmpty() ? nullptr : new WidgetMap(shell, path, parent);
}

void WidgetMap::Write()
{
    // The keyed forms come from the shell; dialogs it shows without a key (login,
    // logout) are only found among the application's top-level windows.
    QList<QWidget*> widgets = m_shell->FindWidgets(QRegExp(), nullptr);
    QJsonArray windows;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        QJsonObject window = Geometry(top);
        window.insert(QLatin1String("name"), top->objectName());
        window.insert(QLatin1String("title"), top->windowTitle());
        window.insert(QLatin1String("full_screen"), top->isFullScreen());
        window.insert(QLatin1String("active"), top->isActiveWindow());
        // The native window id, for asking the window manager to raise or focus it.
        window.insert(QLatin1String("id"), QString::number(top->winId()));
        const QRect frame = top->frameGeometry();
        window.insert(QLatin1String("frame"), QJsonArray{ frame.x(), frame.y(), frame.width(), frame.height() });
        windows.append(window);
        widgets.append(top);
        widgets.append(top->findChildren<QWidget*>());
    }

    // A name may be used in several forms (a password field in both the login and the
    // logout dialog): the visible one is the one a script can click.
    QJsonObject named;
    QSet<const QWidget*> seen;
    for (const QWidget* widget : widgets) {
        if (widget->objectName().isEmpty() || seen.contains(widget))
            continue;
        seen.insert(widget);
        const QString name = widget->objectName();
        const bool visible = widget->isVisible();
        if (named.contains(name) && (!visible || named.value(name).toObject().value(QLatin1String("visible")).toBool()))
            continue;
        QJsonObject entry = Geometry(widget);
        entry.insert(QLatin1String("window"), widget->window()->objectName());
        AddText(entry, widget);
        named.insert(name, entry);
    }

    // The serial number tells a reader that two reads saw two writes.
    QJsonObject map;
    map.insert(QLatin1String("serial"), ++m_serial);
    map.insert(QLatin1String("widgets"), named);
    map.insert(QLatin1String("windows"), windows);
    if (const QScreen* screen = QApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        map.insert(QLatin1String("screen"), QJsonArray{ area.x(), area.y(), area.width(), area.height() });
    }

    QSaveFile file(m_path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(map).toJson(QJsonDocument::Compact));
        file.commit();
    }
}
