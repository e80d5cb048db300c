// SPDX-License-Identifier: MIT
#pragma once

#include <QExtensionFactory>

class QKxShellDesigner;

// Gives every widget and action of a form the shell's task menu.
class QKxShellTaskMenuFactory : public QExtensionFactory
{
    Q_OBJECT
public:
    QKxShellTaskMenuFactory(QKxShellDesigner* shell, QExtensionManager* parent);

protected:
    QObject* createExtension(QObject* object, const QString& iid, QObject* parent) const override;

private:
    QKxShellDesigner* m_shell;
};
