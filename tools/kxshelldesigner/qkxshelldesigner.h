// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QDesignerFormEditorInterface;
class QKxShellCheckWindow;
class QKxShellPropertiesDialog;

// The shell's part of one Designer: the "Shell properties..." entry on every widget and
// action of a form, the "Shell" widget-box group and the check window. Installed once per
// form editor, whatever number of copies of the plug-in Designer finds.
class QKxShellDesigner : public QObject
{
    Q_OBJECT
public:
    // The shell's part of this form editor, made on first call.
    static QKxShellDesigner* Install(QDesignerFormEditorInterface* core);

    QDesignerFormEditorInterface* Core() const { return m_core; }
    // Acts on the object Designer's property editor shows (a widget or an action).
    QAction* PropertiesAction() const { return m_propertiesAction; }

    QKxShellPropertiesDialog* CreatePropertiesDialog(QObject* object, QWidget* parent = nullptr);
    QKxShellCheckWindow* CheckWindow();

public slots:
    void ShowProperties(QObject* object);
    void ShowCheck();

private:
    explicit QKxShellDesigner(QDesignerFormEditorInterface* core);
    void AddWidgetBoxGroup(int attempts);

    QDesignerFormEditorInterface* m_core;
    QAction* m_propertiesAction;
    QPointer<QKxShellCheckWindow> m_checkWindow;
};
