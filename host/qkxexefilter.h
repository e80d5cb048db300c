// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>

#include "behaviours/qkxfilter.h"
#include "host/qkxmodulehost.h"
#include "host/qkxsignedclick.h"
#include "imaincallback.h"
#include "imainfilter.h"
#include "kxprotocolmessage.h"

class QTranslator;
class QKxLanguages;
class QKxUsersControl;

// The executable's filter: the one meeting point between the shell and the main
// module. It starts the module through its module host, chains every hook to the
// module's filter in the order of behaviours/hooks.table and carries out the
// callbacks the module makes, on the widget directory it filters for.
class QKxExeFilter : public QKxFilter, public IMainCallback
{
    Q_OBJECT
public:
    explicit QKxExeFilter(QObject* parent = nullptr);
    ~QKxExeFilter() override;

    // Starts the product side: the users controller (its users.db in the description's
    // state directory, else in the first of dllPaths), the translator, then the main
    // module from the first of dllPaths that holds it.
    bool OnAppIn(const QStringList& dllPaths);
    // Releases the module object; its library stays mapped until this filter goes.
    void OnAppOut();

    // For tests and diagnostics: what the start left behind.
    IMainFilter* Module() const { return m_host.Module(); }
    QKxUsersControl* UsersControl() const { return m_usersControl; }

    bool eventFilter(QObject* watched, QEvent* event) override;

    // --- hooks chained to the main module: every KX_HOOK row of the table ----------
#define KX_HOOK(name, filterNumber, modulePosition, result, parameters, arguments, withoutModule, ...) \
    result name parameters override;
#include "behaviours/hooks.table"
#undef KX_HOOK

    // --- IMainCallback --------------------------------------------------------------
    void UpdateWidgets(const QString& name, QObject* root) override;
    void UpdateWidget(QWidget* widget) override;
    QStringList GetDllPaths() override;
    void SetComboBoxItems(const QString& name, const QMap<QString, QString>& items) override;
    void SetLineEditText(const QString& name, const QString& text, QObject* root) override;
    void SetWidgetValueByName(const QString& name, const QVariant& value, QObject* root) override;
    QList<QObject*> FindObjects(const QStringList& names, QObject* root) override;
    QList<QObject*> FindObjects(const QString& name, QObject* root) override;
    QList<QWidget*> FindWidgets(const QRegExp& pattern, QObject* root) override;
    QList<QWidget*> FindWidgets(const QString& name, QObject* root) override;
    bool Reserved1() override;
    bool Reserved2() override;
    QWidget* GetWidget(const QString& key) override;
    bool CloseWidget(QObject* widget) override;
    bool RemoveWidget(const QString& key) override;
    void AppendThumbnail(const char* name, const QIcon& icon, const QString& text) override;
    void RemoveThumbnail(const char* name) override;
    void SetComboBoxItemsEx(const QString& name, const QMap<QString, QString>& items) override;
    QJsonObject GetUserConfig() override;
    void LogString(const QString& text) override;
    bool GetCurrentUser(QString& name, QString& level) override;
    bool InstallFilter(QObject* object) override;
    void SendIPCMessage(KX_PROTOCOL_MESSAGE& message) override;
    void CallMainFilter(const QString& name, QVariantList& args) override;
    QWidget* OpenFormInstance(const QString& key, const QString& uiFile, const QMap<QString, QString>& values) override;
    QString CurrentLanguage() override;
    bool SetLanguage(const QString& language) override;
    bool GetSignature(QStringList& ids, QList<int>& levels, QStringList& reasons, QString& meaning,
                      QDateTime& time) override;

signals:
    void sgThumbnailItemAppend(QByteArray name, QIcon icon, QString text);
    void sgThumbnailItemRemove(QByteArray name);
    void sgLogString(QString str);

private slots:
    void OnThumbnailItemAppend(QByteArray name, QIcon icon, QString text);
    void OnThumbnailItemRemove(QByteArray name);
    void OnLogString(QString str);
    void slotIPCResponse(QSharedPointer<KX_PROTOCOL_MESSAGE> pmsg);
    void OnLanguageChanged(const QString& language);

private:
    // Releases the module object, the translator and the users controller; the
    // module's library too when unload is true.
    void Release(bool unload = true);

    // The steps of the chaining that are neither the default nor the module (see the
    // table): the users controller's part of a hook, and the login toggle.
    void UsersOnButtonClicked(QObject* sender, bool checked);
    void UsersOnPolish(QWidget* watched, QEvent* event);
    void UsersOnComboIndexChanged(QObject* sender, int index);
    bool UsersOnClose(QWidget* watched, QEvent* event);
    void ToggleLoginFor(QObject* sender);
    bool LoginAtStart(QObject* watched);
    void SwapCaptionOf(QObject* sender);
    static bool OpensForm(QObject* sender);
    static QKxLanguages* Languages();

    QKxModuleHost m_host;
    // The translator's parent is the application object, which start-up destroys before
    // this filter: the guard keeps the release from touching a deleted object.
    QPointer<QTranslator> m_translator;
    QKxUsersControl* m_usersControl = nullptr;
    // The signature of the signed click whose hook runs now, else null.
    const QKxSignature* m_signature = nullptr;
};
