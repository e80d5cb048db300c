// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

#include "behaviours/qkxfilter.h"
#include "imaincallback.h"

class QKxExeApplication;

// The executable's filter: the one meeting point between the shell and the main
// module. It loads the module, chains every hook to the module's filter and carries
// out the callbacks the module makes.
class QKxExeFilter : public QKxFilter, public IMainCallback
{
    Q_OBJECT
public:
    explicit QKxExeFilter(QObject* parent = nullptr);
    ~QKxExeFilter() override;

    void setExeApplication(QKxExeApplication* application) { m_exeApplication = application; }

    bool OnAppIn(const QStringList& dllPaths);
    void OnAppOut();

    // TODO(module): hook chaining and the callback interface land with the main module.
    void UpdateWidgets(const QString&, QObject*) override {}
    void UpdateWidget(QWidget*) override {}
    QStringList GetDllPaths() override { return {}; }
    void SetComboBoxItems(const QString&, const QMap<QString, QString>&) override {}
    void SetLineEditText(const QString&, const QString&, QObject*) override {}
    void SetWidgetValueByName(const QString&, const QVariant&, QObject*) override {}
    QList<QObject*> FindObjects(const QStringList&, QObject*) override { return {}; }
    QList<QObject*> FindObjects(const QString&, QObject*) override { return {}; }
    QList<QWidget*> FindWidgets(const QRegExp&, QObject*) override { return {}; }
    QList<QWidget*> FindWidgets(const QString&, QObject*) override { return {}; }
    bool Reserved1() override { return false; }
    bool Reserved2() override { return false; }
    QWidget* GetWidget(const QString&) override { return nullptr; }
    bool CloseWidget(QObject*) override { return false; }
    bool RemoveWidget(const QString&) override { return false; }
    void AppendThumbnail(const char*, const QIcon&, const QString&) override {}
    void RemoveThumbnail(const char*) override {}
    void SetComboBoxItemsEx(const QString&, const QMap<QString, QString>&) override {}
    QJsonObject GetUserConfig() override { return {}; }
    void LogString(const QString&) override {}
    bool GetCurrentUser(QString&, QString&) override { return false; }
    bool InstallFilter(QObject*) override { return false; }
    void SendIPCMessage(KX_PROTOCOL_MESSAGE&) override {}
    void CallMainFilter(const QString&, QVariantList&) override {}

private:
    QKxExeApplication* m_exeApplication = nullptr;
};
