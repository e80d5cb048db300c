// SPDX-License-Identifier: MIT
#include "qkxshelltaskmenu.h"

#include "qkxshelldesigner.h"

#include <QAction>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcShellDesigner)

QKxShellTaskMenu::QKxShellTaskMenu(QKxShellDesigner* shell, QObject* object, QObject* parent)
    : QObject(parent)
    , m_object(object)
{
    m_properties = new QAction(tr("Shell properties..."), this);
    m_check = new QAction(tr("Shell check..."), this);
    // The lambda reads m_object only when the action fires. If the widget has been deleted since
    // the menu was built, the QPointer hands ShowProperties a null pointer. Using shell as the
    // connection's context ends the connection when the shell object is destroyed.
    connect(m_properties, &QAction::triggered, shell, [this, shell] { shell->ShowProperties(m_object); });
    connect(m_check, &QAction::triggered, shell, &QKxShellDesigner::ShowCheck);
}

QList<QAction*> QKxShellTaskMenu::taskActions() const
{
    // Only the log line depends on the object still existing; both actions are returned either
    // way.
    if (m_object) {
        qCInfo(lcShellDesigner).noquote() << "task menu of" << m_object->metaObject()->className() << m_object->objectName()
                                          << "offers" << m_properties->text();
    }
    return { m_properties, m_check };
}
