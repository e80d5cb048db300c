// SPDX-License-Identifier: MIT
#pragma once

#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QDesignerFormEditorPluginInterface>
#include <QObject>
#include <QPointer>

class QKxShellDesigner;

// What Designer loads from libkxshelldesigner.so. It adds no widget classes of its own
// (the "Shell" group creates plain Qt widgets); as a form-editor plug-in it installs the
// shell's part when Designer's form editor starts.
class QKxDesignerPlugin : public QObject,
                          public QDesignerCustomWidgetCollectionInterface,
                          public QDesignerFormEditorPluginInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QDesignerCustomWidgetCollectionInterface")
    Q_INTERFACES(QDesignerCustomWidgetCollectionInterface QDesignerFormEditorPluginInterface)
public:
    explicit QKxDesignerPlugin(QObject* parent = nullptr);

    QList<QDesignerCustomWidgetInterface*> customWidgets() const override;

    bool isInitialized() const override;
    void initialize(QDesignerFormEditorInterface* core) override;
    QAction* action() const override;
    QDesignerFormEditorInterface* core() const override;

private:
    QDesignerFormEditorInterface* m_core = nullptr;
    QPointer<QKxShellDesigner> m_shell;
};
