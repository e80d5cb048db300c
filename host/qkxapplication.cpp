// SPDX-License-Identifier: MIT
#include "host/qkxapplication.h"
#include "behaviours/qkxreservednames.h"

#include "behaviours/qkxfilter.h"
#include "behaviours/qkxlayouts.h"
#include "behaviours/qkxuictrl.h"
#include "behaviours/qkxvaluebindings.h"
#include "behaviours/jsonfile.h"
#include "composition/qkxuicontainer.h"
#include "host/qkxstatedirectory.h"

#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

QKxApplication::QKxApplication(QKxFilter* filter, int& argc, char** argv)
    : QKxSingleApplication(argc, argv)
    , filter(filter)
{
    connect(this, &QKxApplication::sgUpdateWidget, this, &QKxApplication::OnUpdateWidget);

    appDir = QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + QStringLiteral("/");
    container = new QKxUiContainer(appDir + QStringLiteral("ui/"), filter);
    // The remembered edits live in the ui directory unless the description names a
    // state directory for the station's writable files.
    stateDir = QKxStateDirectory::FromDescription(container->Description());
    if (!stateDir.isEmpty() && !QKxStateDirectory::PrepareFiles(stateDir))
        qWarning() << "Cannot create the station's files in" << stateDir;
    uiCtrl = new QKxUiCtrl(stateDir.isEmpty() ? appDir + QStringLiteral("ui/") : stateDir, container);
    layouts = new QKxLayouts(stateDir.isEmpty() ? appDir + QStringLiteral("ui/") : stateDir, container);

    const QJsonArray paths = container->Description().value(QLatin1String(kxname::dll_paths)).toArray();
    for (const QJsonValue& entry : paths) {
        // Only strings name directories: anything else, like the empty string, would
        // read as the current directory and put the libraries' place (and users.db) there.
        QString path = entry.toString();
        if (path.isEmpty() || !QDir(path).exists())
            continue;
        if (!path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
            path += QLatin1Char('/');
        dllPaths.append(path);
    }
    dllPaths.append(appDir);

    QFile css(appDir + QStringLiteral("ui/app.css"));
    QString problem;
    if (OpenRegularFile(css, QIODevice::ReadOnly, &problem))
        setStyleSheet(QString::fromUtf8(css.readAll()));
    else if (css.exists())
        qWarning().noquote() << "Style sheet" << QDir::toNativeSeparators(css.fileName()) << "not used:" << problem;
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
    if (uiCtrl) {
        uiCtrl->deleteLater();
        uiCtrl = nullptr;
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

void QKxApplication::BindEditToSliders(QObject* source)
{
    QKxValueBindings(container).BindEditToSliders(source);
}

void QKxApplication::BindSliderToEdits(QObject* source, int value)
{
    QKxValueBindings(container).BindSliderToEdits(source, value);
}

void QKxApplication::SetWidgetValueByName(const QString& name, const QVariant& value, QObject* root)
{
    QKxValueBindings(container).SetWidgetValueByName(name, value, root);
}

void QKxApplication::SetComboBoxItems(const QString& name, const QMap<QString, QString>& items)
{
    for (QWidget* widget : FindWidgets(name)) {
        auto* combo = qobject_cast<QComboBox*>(widget);
        if (!combo)
            continue;
        for (auto it = items.constBegin(); it != items.constEnd(); ++it)
            combo->insertItem(combo->count(), QIcon(), it.value(), it.key());
        combo->setCurrentIndex(0);
    }
}

void QKxApplication::SetLineEditText(const QString& name, const QString& text, QObject* root)
{
    for (QWidget* widget : FindWidgets(name, root)) {
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            edit->setText(text);
    }
}

void QKxApplication::OnUpdateWidgetsStateByLevel(int nLevel)
{
    if (uiCtrl)
        uiCtrl->UpdateWidgetsStateByLevel(nLevel);
}

void QKxApplication::OnUpdateWidget(QWidget* pWgt)
{
    if (pWgt)
        pWgt->update();
}
