// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>

#include "behaviours/qkxfilter.h"
#include "host/cdllmodule.h"
#include "imaincallback.h"
#include "imainfilter.h"
#include "kxprotocolmessage.h"

class QTranslator;
class QKxExeApplication;
class QKxUsersControl;

// The executable's filter: the one meeting point between the shell and the main
// module. It loads the module, chains every hook to the module's filter and carries
// out the callbacks the module makes.
class QKxExeFilter : public QKxFilter, public IMainCallback
{
    Q_OBJECT
public:
    using ModuleLoader = CDllModule<IMainFilter, IMainCallback*>;

    explicit QKxExeFilter(QObject* parent = nullptr);
    ~QKxExeFilter() override;

    void setExeApplication(QKxExeApplication* application);

    bool OnAppIn(const QStringList& dllPaths);

    // Whether a module whose Main_SdkVersion export is version (null: it has none) may
    // be loaded by this shell; reason says why not. A module without the export was
    // built with an SDK older than 1.1 and is accepted.
    static bool AcceptsModuleSdk(const int* version, QString* reason);
    void OnAppOut();

    // For tests and diagnostics: what the start left behind.
    IMainFilter* Module() const { return m_module; }
    QKxUsersControl* UsersControl() const { return m_usersControl; }

    bool eventFilter(QObject* watched, QEvent* event) override;

    // --- hooks chained to the main module ----------------------------------------
    QWidget* OnCreateWidget(const QString& className, QWidget* parent, const QString& name) override;
    bool OnActionTriggered(QObject* sender, bool checked) override;
    bool OnPaint(QWidget* watched, QEvent* event) override;
    bool OnButtonClicked(QObject* sender, bool checked) override;
    bool OnButtonToggled(QObject* sender, bool checked) override;
    bool OnPolish(QWidget* watched, QEvent* event) override;
    bool OnComboIndexChanged(QObject* sender, int index) override;
    bool OnMainWidgetPolish(QObject* watched) override;
    bool OnReserved1() override;
    bool OnReserved2() override;
    bool OnSpinTextChanged(QObject* sender, const QString& text) override;
    bool OnDoubleValueChanged(QObject* sender, double value) override;
    bool OnIntValueChanged(QObject* sender, int value) override;
    bool OnCheckStateChanged(QObject* sender, int state) override;
    bool OnCurrentIndexChanged(QObject* sender, int index) override;
    bool OnMouseDoubleClick(QObject* watched, QEvent* event) override;
    bool OnMousePress(QObject* watched, QEvent* event) override;
    bool OnMouseRelease(QObject* watched, QEvent* event) override;
    bool OnMouseMove(QObject* watched, QEvent* event) override;
    bool OnNonClientMouseMove(QObject* watched, QEvent* event) override;
    bool OnNonClientMousePress(QObject* watched, QEvent* event) override;
    bool OnKeyPress(QObject* watched, QEvent* event) override;
    bool OnKeyRelease(QObject* watched, QEvent* event) override;
    bool OnResize(QWidget* watched, QEvent* event) override;
    bool OnClose(QWidget* watched, QEvent* event) override;
    bool OnDeferredDelete(QObject* watched, QEvent* event) override;
    bool OnReserved3() override;
    bool OnEditCursorPositionChanged(QObject* sender, int oldPos, int newPos) override;
    bool OnEditFinished(QObject* sender) override;
    bool OnEditSelectionChanged(QObject* sender) override;
    bool OnEditTextChanged(QObject* sender, const QString& text) override;
    bool OnEditTextEdited(QObject* sender, const QString& text) override;
    bool OnShow(QWidget* watched, QEvent* event) override;
    bool OnHide(QWidget* watched, QEvent* event) override;
    bool OnTableSelectionChanged(QObject* sender) override;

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

signals:
    void sgThumbnailItemAppend(QByteArray name, QIcon icon, QString text);
    void sgThumbnailItemRemove(QByteArray name);
    void sgLogString(QString str);

private slots:
    void OnThumbnailItemAppend(QByteArray name, QIcon icon, QString text);
    void OnThumbnailItemRemove(QByteArray name);
    void OnLogString(QString str);
    void slotIPCResponse(QSharedPointer<KX_PROTOCOL_MESSAGE> pmsg);

private:
    // Releases the module object, the translator and the users controller; the
    // module's library too when unload is true.
    void Release(bool unload = true);
    void OpenImages(QObject* sender);
    void ToggleLogin();
    void PrepareZoomImage(QWidget* widget);
    void PaintZoomImage(QWidget* widget);

    ModuleLoader* m_loader = nullptr;
    IMainFilter* m_module = nullptr;
    // The translator's parent is the application, which start-up destroys before
    // this filter: the guard keeps the release from touching a deleted object.
    QPointer<QTranslator> m_translator;
    QKxUsersControl* m_usersControl = nullptr;
    QPointer<QKxExeApplication> m_exeApplication;
};
