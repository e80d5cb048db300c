// SPDX-License-Identifier: MIT
// One .ui form through the shell: the UI loader with its includes and forwarding
// classes, the filter with its default behaviours, the level gating and the value
// bindings. The input is main.ui; "%% NAME.ui" lines add more forms to the scratch ui
// directory for it to include or open. The description and the camera file are fixed;
// main is opened with parameter values that hold markup characters.
#include "fuzzscratch.h"

#include "behaviours/qkxfilter.h"
#include "behaviours/qkxreservednames.h"
#include "behaviours/qkxeditpersistence.h"
#include "behaviours/qkxlevelgate.h"
#include "composition/qkxuicontainer.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAction>
#include <QMenu>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QSpinBox>
#include <QWidget>

namespace {

const char kDescription[] = R"({
    "widgets": {"main": {"ui": "main", "macros": {"DEVICE": "P<3>&\"]]>\n", "TITLE": "${DEVICE}"}}, "other": "other"},
    "extend_widgets": {"QKxCameraesWindow": {"camera_grid": "cameras.json"}},
    "extend_graphicsviews": {"view": {"scene_name": "scene", "scene_rect": [0, 0, 100, 50]}},
    "keyboard_program": "/nonexistent/keyboard"
})";

const char kCameras[] = R"({"cameraes": {"c1": {"position": [0, 0], "space": 2, "title": "one",
 "title_rect": [0, 0, 40, 10], "pic_rect": [0, 12, 40, 30]}}})";

// Objects of each kind driven per input: a form may hold thousands.
constexpr int MaxDriven = 64;

template <typename T>
QList<QPointer<T>> guarded(QWidget* root)
{
    QList<QPointer<T>> list;
    for (T* object : root->findChildren<T*>()) {
        if (list.size() >= MaxDriven)
            break;
        list.append(object);
    }
    return list;
}

// A button with a menu opens it modally, in an event loop of its own.
bool hasMenu(QAbstractButton* button)
{
    if (auto* push = qobject_cast<QPushButton*>(button))
        return push->menu();
    if (auto* tool = qobject_cast<QToolButton*>(button))
        return tool->menu() || (tool->defaultAction() && tool->defaultAction()->menu());
    return false;
}

// Objects whose press waits for a person in a modal dialog of its own (a file dialog, a
// name to type): the fuzzer has nobody to answer it.
bool waitsForPerson(const QObject* object)
{
    const QString name = object->objectName();
    return name == QLatin1String(kxname::kx_global_dialog_pushbutton_keyboard)
        || name == QLatin1String(kxname::kx_global_button_open_images)
        || name == QLatin1String(kxname::kx_global_action_open_images)
        || name == QLatin1String(kxname::kx_global_action_save_layout);
}

// Everything an operator would touch once: text typed, values moved, every button and
// action pressed (the keyboard button would start a program), a double click on all.
void drive(QWidget* form)
{
    for (const QPointer<QLineEdit>& edit : guarded<QLineEdit>(form)) {
        if (edit)
            edit->setText(QStringLiteral("42"));
        if (edit)
            emit edit->editingFinished();
    }
    for (const QPointer<QAbstractSpinBox>& spin : guarded<QAbstractSpinBox>(form)) {
        if (auto* box = qobject_cast<QSpinBox*>(spin.data()))
            box->setValue(box->value() + 1);
    }
    for (const QPointer<QAbstractSlider>& slider : guarded<QAbstractSlider>(form)) {
        if (slider)
            slider->setValue(slider->value() + 1);
    }
    for (const QPointer<QComboBox>& combo : guarded<QComboBox>(form)) {
        if (combo && combo->count() > 1)
            combo->setCurrentIndex(1);
    }
    for (const QPointer<QAbstractButton>& button : guarded<QAbstractButton>(form)) {
        if (button && !waitsForPerson(button) && !hasMenu(button))
            button->click();
    }
    for (const QPointer<QAction>& action : guarded<QAction>(form)) {
        if (action && !waitsForPerson(action))
            action->trigger();
    }
    for (const QPointer<QWidget>& widget : guarded<QWidget>(form)) {
        // Buttons were pressed above; a double click on one can pop up its menu modally.
        if (!widget || qobject_cast<QAbstractButton*>(widget) || qobject_cast<QMenu*>(widget))
            continue;
        const QPointF at(1, 1);
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        QMouseEvent click(QEvent::MouseButtonDblClick, at, widget->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
#else
        QMouseEvent click(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
#endif
        QCoreApplication::sendEvent(widget, &click);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString dir = KxFuzz::Start();
    KxFuzz::ClearScratch();
    KxFuzz::WriteScratch(QStringLiteral("app.json"), kDescription);
    KxFuzz::WriteScratch(QStringLiteral("cameras.json"), kCameras);
    for (const auto& file : KxFuzz::SplitFiles(data, size, QStringLiteral("main.ui"))) {
        if (file.first.endsWith(QLatin1String(".ui")))
            KxFuzz::WriteScratch(file.first, file.second);
    }

    QKxFilter filter;
    auto* container = new QKxUiContainer(dir, &filter);
    auto* edits = new QKxEditPersistence(dir, container);
    auto* gate = new QKxLevelGate(container, &filter);
    if (QWidget* form = container->GetWidget(QStringLiteral("main"))) {
        form->show();
        QCoreApplication::processEvents();
        gate->UpdateWidgetsStateByLevel(5);
        drive(form);
        QCoreApplication::processEvents();
        gate->UpdateWidgetsStateByLevel(kxname::logged_out_level);
    }

    // What the shell's application object does at the end: every keyed form goes, and
    // whatever waits for a deferred delete.
    QList<QPointer<QWidget>> forms;
    for (QWidget* form : container->AllWidgets())
        forms.append(form);
    for (const QPointer<QWidget>& form : forms)
        delete form.data();
    delete gate;
    delete edits;
    delete container;
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
        windows.append(window);
    for (const QPointer<QWidget>& window : windows)
        delete window.data();
    KxFuzz::Settle();
    return 0;
}
