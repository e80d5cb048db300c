// SPDX-License-Identifier: MIT
#include "host/qkxapplication.h"
#include "behaviours/qkxreservednames.h"

#include "behaviours/qkxfilter.h"
#include "behaviours/qkxeditpersistence.h"
#include "behaviours/qkxlevelgate.h"
#include "behaviours/qkxlayouts.h"
#include "behaviours/qkxlanguages.h"
#include "behaviours/qkxvaluebindings.h"
#include "behaviours/jsonfile.h"
#include "behaviours/regularfile.h"
#include "composition/qkxuicontainer.h"
#include "host/qkxstatedirectory.h"
#include "users/qkxuserssettings.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPointer>
#include <QWidget>

// The shell's parts, built in the order they depend on each other.
QKxApplication::QKxApplication(QKxFilter* filter, int& argc, char** argv)
    : QKxSingleApplication(argc, argv)
    , filter(filter)
{
    connect(this, &QKxApplication::sgUpdateWidget, this, &QKxApplication::OnUpdateWidget);
    appDir = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + QStringLiteral("/");

    // 1. The container reads the description and becomes the filter's widget directory.
    container = new QKxUiContainer(appDir + QStringLiteral("ui/"), filter);

    // 2. The station's writable files: in the state directory the description names,
    // else the remembered edits stay in the ui directory.
    stateDir = QKxStateDirectory::FromDescription(container->Description());
    if (!stateDir.isEmpty()
        && !QKxStateDirectory::PrepareFiles(stateDir,
                                            QKxUsersSettings::FromDescription(container->Description()).KeepsFile()))
        qWarning() << "Cannot create the station's files in" << stateDir;

    // 3. Edit persistence and the level gate follow every form the container creates;
    // the gate is fed the filter's events.
    editPersistence = new QKxEditPersistence(stateDir.isEmpty() ? appDir + QStringLiteral("ui/") : stateDir, container);
    levelGate = new QKxLevelGate(container, filter);
    // The window arrangements beside the remembered edits.
    layouts = new QKxLayouts(stateDir.isEmpty() ? appDir + QStringLiteral("ui/") : stateDir, container);
    // The product's languages, the default one installed now; each account's choice
    // beside the other files.
    languages = new QKxLanguages(container->Description(), appDir + QStringLiteral("i18n/"),
                                 stateDir.isEmpty() ? appDir + QStringLiteral("ui/") : stateDir, container);

    // 4. Where the main module is looked for.
    dllPaths = LibraryDirectories(container->Description());

    // 5. The style sheet.
    QFile css(appDir + QStringLiteral("ui/app.css"));
    QString problem;
    if (OpenRegularFile(css, QIODevice::ReadOnly, &problem, MaxUiFileSize))
        setStyleSheet(QString::fromUtf8(css.readAll()));
    else if (css.exists() || QFileInfo(css).isSymLink())
        qWarning().noquote() << "Style sheet" << QDir::toNativeSeparators(css.fileName()) << "not used: it" << problem;
}

QStringList QKxApplication::LibraryDirectories(const QJsonObject& description)
{
    QStringList directories;
    const QJsonArray paths = description.value(QLatin1String(kxname::dll_paths)).toArray();
    for (const QJsonValue& entry : paths) {
        // Only strings name directories: anything else, like the empty string, would
        // read as the current directory and put the libraries' place (and users.db) there.
        QString path = entry.toString();
        if (path.isEmpty() || !QDir(path).exists())
            continue;
        if (!path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
            path += QLatin1Char('/');
        directories.append(path);
    }
    directories.append(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + QStringLiteral("/"));
    return directories;
}

QKxApplication::~QKxApplication()
{
    // The keyed forms go with the application, and so does whatever still waits for a
    // deferred delete (a form closed after the event loop ended). They may hold widgets
    // of the main module's own classes, so this happens while its library is still
    // mapped: the filter unloads it only after the application object is gone.
    // The arrangement of the forms still open is the last one.
    if (layouts)
        layouts->SaveAll();
    if (container) {
        // Guarded: a form the module put inside another one goes with its new parent.
        QList<QPointer<QWidget>> forms;
        for (QWidget* form : container->AllWidgets())
            forms.append(form);
        for (const QPointer<QWidget>& form : forms)
            delete form.data();
    }
    delete container;
    container = nullptr;
    delete layouts;
    layouts = nullptr;
    delete languages;
    languages = nullptr;
    if (levelGate) {
        levelGate->deleteLater();
        levelGate = nullptr;
    }
    if (editPersistence) {
        editPersistence->deleteLater();
        editPersistence = nullptr;
    }
    // The event loop has ended, so nothing else would carry out those deferred deletes:
    // the objects and whatever they hold would leak.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool QKxApplication::OnAppIn()
{
    return true;
}

void QKxApplication::OnAppOut()
{
}

int QKxApplication::Run(bool showMainWidget)
{
    qWarning() << "main in";
    if (!container)
        return 0;
    qWarning() << "On App In";
    if (!OnAppIn())
        return 0;
    qWarning() << "Get Main Widget";
    QWidget* widget = GetWidget(QLatin1String(kxname::main));
    if (!widget)
        return 0;
    setActivationWindow(widget, true);
    qWarning() << "Show Main Widget";
    if (showMainWidget)
        widget->show();
    qWarning() << "App exec";
    const int result = exec();
    OnAppOut();
    return result;
}

QList<QObject*> QKxApplication::FindObjects(const QString& name, QObject* root) const
{
    return container ? container->FindObjects(name, root) : QList<QObject*>();
}

QList<QWidget*> QKxApplication::FindWidgets(const QString& name, QObject* root) const
{
    return container ? container->FindWidgets(name, root) : QList<QWidget*>();
}

QList<QWidget*> QKxApplication::FindWidgets(const QRegExp& pattern, QObject* root) const
{
    return container ? container->FindWidgets(pattern, root) : QList<QWidget*>();
}

QWidget* QKxApplication::GetWidget(const QString& key)
{
    return container ? container->GetWidget(key) : nullptr;
}

bool QKxApplication::RemoveWidget(const QString& key)
{
    return container ? container->RemoveWidget(key) : false;
}

bool QKxApplication::CloseWidget(QObject* widget)
{
    return container ? container->CloseWidget(widget) : false;
}

QWidget* QKxApplication::MainWidget() const
{
    return container ? container->MainWidget() : nullptr;
}

QJsonObject QKxApplication::Description() const
{
    return container ? container->Description() : QJsonObject();
}

bool QKxApplication::InstallFilter(QObject* object)
{
    if (!container)
        return false;
    container->InstallFilter(object);
    return true;
}

void QKxApplication::SetWidgetValueByName(const QString& name, const QVariant& value, QObject* root)
{
    QKxValueBindings(container).SetWidgetValueByName(name, value, root);
}

void QKxApplication::OnUpdateWidget(QWidget* pWgt)
{
    if (pWgt)
        pWgt->update();
}
