// SPDX-License-Identifier: MIT
#include "qkxshelltaskmenufactory.h"

#include "qkxshelltaskmenu.h"

#include <QAction>
#include <QDesignerFormWindowInterface>
#include <QDesignerTaskMenuExtension>

QKxShellTaskMenuFactory::QKxShellTaskMenuFactory(QKxShellDesigner* shell, QExtensionManager* parent)
    : QExtensionFactory(parent)
    , m_shell(shell)
{
}

QObject* QKxShellTaskMenuFactory::createExtension(QObject* object, const QString& iid, QObject* parent) const
{
    // Only the task-menu interface is served; any other interface id gets a null result from this
    // factory.
    if (iid != QLatin1String(Q_TYPEID(QDesignerTaskMenuExtension)))
        return nullptr;
    // Only widgets and actions that sit inside a form window get the shell's menu. Objects outside
    // any form get no extension.
    if (!qobject_cast<QWidget*>(object) && !qobject_cast<QAction*>(object))
        return nullptr;
    if (!QDesignerFormWindowInterface::findFormWindow(object))
        return nullptr;
    return new QKxShellTaskMenu(m_shell, object, parent);
}
