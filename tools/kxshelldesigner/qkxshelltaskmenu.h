// SPDX-License-Identifier: MIT
#pragma once

#include <QDesignerTaskMenuExtension>
#include <QObject>
#include <QPointer>

class QAction;
class QKxShellDesigner;

// The shell's entries in the context menu of one widget or action of a form.
class QKxShellTaskMenu : public QObject, public QDesignerTaskMenuExtension
{
    Q_OBJECT
    Q_INTERFACES(QDesignerTaskMenuExtension)
public:
    QKxShellTaskMenu(QKxShellDesigner* shell, QObject* object, QObject* parent);

    QList<QAction*> taskActions() const override;

private:
    QPointer<QObject> m_object;
    QAction* m_properties;
    QAction* m_check;
};
