// SPDX-License-Identifier: MIT
#include "qkxshelldesigner.h"

#include "qkxshellcheckwindow.h"
#include "qkxshellpropertiesdialog.h"
#include "qkxshelltaskmenufactory.h"
#include "qkxshellwidgetbox.h"

#include <QAction>
#include <QDesignerFormEditorInterface>
#include <QDesignerFormWindowInterface>
#include <QDesignerPropertyEditorInterface>
#include <QDesignerTaskMenuExtension>
#include <QDesignerWidgetBoxInterface>
#include <QExtensionManager>
#include <QLoggingCategory>
#include <QTimer>

// The default level is warning, so the info message at installation stays hidden unless the
// category is enabled.
Q_LOGGING_CATEGORY(lcShellDesigner, "kx.designer", QtWarningMsg)

namespace {

// Marks the form editor that has the shell's part: a second copy of the plug-in (one in
// Designer's own folder, one beside the shell) leaves it alone.
const char kInstalled[] = "_kx_shell_designer";

} // namespace

QKxShellDesigner* QKxShellDesigner::Install(QDesignerFormEditorInterface* core)
{
    // The property points at the first instance. A second copy of the plug-in returns that
    // instance and makes no new one.
    if (auto* existing = qobject_cast<QKxShellDesigner*>(core->property(kInstalled).value<QObject*>()))
        return existing;
    auto* shell = new QKxShellDesigner(core);
    core->setProperty(kInstalled, QVariant::fromValue<QObject*>(shell));
    qCInfo(lcShellDesigner) << "the shell's plug-in is installed";
    return shell;
}

QKxShellDesigner::QKxShellDesigner(QDesignerFormEditorInterface* core)
    : QObject(core)
    , m_core(core)
{
    m_propertiesAction = new QAction(tr("Shell properties..."), this);
    m_propertiesAction->setToolTip(tr("The shell's properties and reserved names of the selected widget or action"));
    connect(m_propertiesAction, &QAction::triggered, this, [this] {
        if (QDesignerPropertyEditorInterface* editor = m_core->propertyEditor())
            ShowProperties(editor->object());
    });

    QExtensionManager* manager = core->extensionManager();
    // The factory gives every widget and action the per-object task-menu entry.
    manager->registerExtensions(new QKxShellTaskMenuFactory(this, manager), Q_TYPEID(QDesignerTaskMenuExtension));
    // 50 attempts at 100 ms intervals give up after about five seconds if no widget box appears.
    AddWidgetBoxGroup(50);
}

// Designer makes its widget box after the plug-ins are initialised: wait for it.
void QKxShellDesigner::AddWidgetBoxGroup(int attempts)
{
    if (QDesignerWidgetBoxInterface* box = m_core->widgetBox()) {
        QKxShellWidgetBox::AddTo(box);
        return;
    }
    if (attempts > 0)
        QTimer::singleShot(100, this, [this, attempts] { AddWidgetBoxGroup(attempts - 1); });
}

QKxShellPropertiesDialog* QKxShellDesigner::CreatePropertiesDialog(QObject* object, QWidget* parent)
{
    QDesignerFormWindowInterface* formWindow = object ? QDesignerFormWindowInterface::findFormWindow(object) : nullptr;
    if (!formWindow)
        return nullptr;
    // Without an explicit parent, the dialog belongs to the form window's top-level window.
    auto* dialog = new QKxShellPropertiesDialog(formWindow, object, parent ? parent : formWindow->window());
    connect(dialog, &QKxShellPropertiesDialog::sgCheckRequested, this, &QKxShellDesigner::ShowCheck);
    return dialog;
}

void QKxShellDesigner::ShowProperties(QObject* object)
{
    QKxShellPropertiesDialog* dialog = CreatePropertiesDialog(object);
    if (!dialog)
        return;
    // open() returns at once; WA_DeleteOnClose frees the dialog when it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

QKxShellCheckWindow* QKxShellDesigner::CheckWindow()
{
    // The QPointer resets to null if the window is destroyed, so a new one is made on the next
    // call.
    if (!m_checkWindow)
        m_checkWindow = new QKxShellCheckWindow(m_core, m_core->topLevel());
    return m_checkWindow;
}

void QKxShellDesigner::ShowCheck()
{
    QKxShellCheckWindow* window = CheckWindow();
    // Refreshes before showing, so the lines are current even when no file event has arrived.
    window->Refresh();
    window->show();
    window->raise();
}
