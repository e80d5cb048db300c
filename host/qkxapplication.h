// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QList>
#include <QRegExp>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "host/qkxsingleapplication.h"

class QObject;
class QWidget;
class QKxFilter;
class QKxEditPersistence;
class QKxLevelGate;
class QKxUiContainer;
class QKxLayouts;
class QKxLanguages;

// The process's application object: a single-instance widgets application that builds
// and owns the shell's parts around the filter it is given (the UI container, the edit
// persistence, the level gate), reads the library search directories, applies the
// style sheet and runs the fixed start / show / loop / stop sequence.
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

    // Sets the value of every widget of that name, as the kx_prop_ bindings do.
    void SetWidgetValueByName(const QString& name, const QVariant& value, QObject* root = nullptr);

    // The library search directories of a description: its dll_paths that exist, each
    // ending in a separator, then the executable's directory.
    static QStringList LibraryDirectories(const QJsonObject& description);

    QString AppDir() const { return appDir; }
    QStringList DllPaths() const { return dllPaths; }
    // The description's state directory (ending in a separator), or empty.
    QString StateDir() const { return stateDir; }
    QKxUiContainer* Container() const { return container; }
    QKxEditPersistence* EditPersistence() const { return editPersistence; }
    QKxLevelGate* LevelGate() const { return levelGate; }
    QKxLayouts* Layouts() const { return layouts; }
    QKxLanguages* Languages() const { return languages; }
    QKxFilter* Filter() const { return filter; }

signals:
    void sgUpdateWidget(QWidget* pWgt);

private slots:
    void OnUpdateWidget(QWidget* pWgt);

protected:
    QString appDir;
    QStringList dllPaths;
    QKxUiContainer* container = nullptr;
    QKxEditPersistence* editPersistence = nullptr;
    QKxLevelGate* levelGate = nullptr;
    QKxLayouts* layouts = nullptr;
    QKxLanguages* languages = nullptr;
    QKxFilter* filter = nullptr;
    QString stateDir;
};
