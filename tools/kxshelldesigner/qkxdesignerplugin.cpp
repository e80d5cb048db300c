// SPDX-License-Identifier: MIT
#include "qkxdesignerplugin.h"

#include "qkxshelldesigner.h"

QKxDesignerPlugin::QKxDesignerPlugin(QObject* parent)
    : QObject(parent)
{
}

QList<QDesignerCustomWidgetInterface*> QKxDesignerPlugin::customWidgets() const
{
    // Adds no widget classes. Designer loads the library through this interface, which lets the
    // form-editor plug-in reach initialize.
    return {};
}

bool QKxDesignerPlugin::isInitialized() const
{
    return m_core != nullptr;
}

void QKxDesignerPlugin::initialize(QDesignerFormEditorInterface* core)
{
    // Later calls keep the first core.
    if (m_core)
        return;
    m_core = core;
    m_shell = QKxShellDesigner::Install(core);
}

QAction* QKxDesignerPlugin::action() const
{
    // Null until initialize has run.
    return m_shell ? m_shell->PropertiesAction() : nullptr;
}

QDesignerFormEditorInterface* QKxDesignerPlugin::core() const
{
    return m_core;
}
