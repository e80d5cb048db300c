// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QRegExp>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "host/qkxsingleapplication.h"

class QObject;
class QWidget;
class QKxFilter;
class QKxUiContainer;
class QKxUiCtrl;
class QKxLayouts;

// The process's application object: a single-instance widgets application that owns
// the UI container and the edit persistence, reads the library search directories,
// applies the style sheet and runs the fixed start / show / loop / stop sequence.
class QKxApplication : public QKxSingleApplication
{
    Q_OBJECT
public:
    QKxApplication(QKxFilter* filter, int& argc, char** argv);
    ~QKxApplication() override;

    virtual bool OnAppIn();
    virtual void OnAppOut();
    int Run(bool showMainWidget);

    // Lookups by exact object name. With a root, under that root (the root itself
    // last); without, over every keyed widget of the container.
    QList<QObject*> FindObjects(const QString& name, QObject* root = nullptr) const;
    QList<QWidget*> FindWidgets(const QString& name, QObject* root = nullptr) const;
    QList<QWidget*> FindWidgets(const QRegExp& pattern, QObject* root = nullptr) const;

    QWidget* GetWidget(const QString& key);
    bool RemoveWidget(const QString& key);
    bool CloseWidget(QObject* widget);
    QWidget* MainWidget() const;
    QJsonObject Description() const;
    bool InstallFilter(QObject* object);

    // Value bindings between widgets, driven by kx_prop_ properties.
    void BindEditToSliders(QObject* source);
    void BindSliderToEdits(QObject* source, int value);
    void SetWidgetValueByName(const QString& name, const QVariant& value, QObject* root = nullptr);

    // Services for the main module.
    void SetComboBoxItems(const QString& name, const QMap<QString, QString>& items);
    void SetLineEditText(const QString& name, const QString& text, QObject* root = nullptr);

    QString AppDir() const { return appDir; }
    QStringList DllPaths() const { return dllPaths; }
    // The description's state directory (ending in a separator), or empty.
    QString StateDir() const { return stateDir; }
    QKxUiContainer* Container() const { return container; }
    QKxUiCtrl* UiCtrl() const { return uiCtrl; }
    QKxLayouts* Layouts() const { return layouts; }
    QKxFilter* Filter() const { return filter; }

signals:
    void sgUpdateWidget(QWidget* pWgt);

public slots:
    void OnUpdateWidgetsStateByLevel(int nLevel);

private slots:
    void OnUpdateWidget(QWidget* pWgt);

protected:
    QString appDir;
    QStringList dllPaths;
    QKxUiContainer* container = nullptr;
    QKxUiCtrl* uiCtrl = nullptr;
    QKxLayouts* layouts = nullptr;
    QKxFilter* filter = nullptr;
    QString stateDir;
};
