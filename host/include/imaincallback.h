// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QIcon>
#include <QJsonObject>
#include <QList>
#include <QMap>
// Qt Core's with Qt 5, Core5Compat's with Qt 6 (KxShell::sdk links it): the same type,
// so a module's source builds against either shell.
#include <QRegExp>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "kxprotocolmessage.h"

class QObject;
class QWidget;

// What the shell offers the main module. The module receives a pointer to it from
// Main_Create and never deletes it.
//
// The declaration order is a binary contract (the module calls by position): only
// append, never reorder.
//
// Threads: UpdateWidget, AppendThumbnail, RemoveThumbnail and LogString only hand their
// work to the GUI thread and may be called from any thread (a job on the global thread
// pool, for instance). Every other operation touches widgets, the UI container, the
// users controller or the controller socket directly and must be called on the GUI
// thread, as every hook of IMainFilter is. See docs/plugin-guide.md.
class IMainCallback
{
public:
    // Defined in the shell, which alone implements and destroys the callback.
    virtual ~IMainCallback();                                                                   // 0

    virtual void UpdateWidgets(const QString& name, QObject* root) = 0;                         // 1
    virtual void UpdateWidget(QWidget* widget) = 0;                                             // 2
    virtual QStringList GetDllPaths() = 0;                                                      // 3
    virtual void SetComboBoxItems(const QString& name, const QMap<QString, QString>& items) = 0; // 4
    virtual void SetLineEditText(const QString& name, const QString& text, QObject* root) = 0;  // 5
    virtual void SetWidgetValueByName(const QString& name, const QVariant& value, QObject* root) = 0; // 6
    virtual QList<QObject*> FindObjects(const QStringList& names, QObject* root) = 0;           // 7
    virtual QList<QObject*> FindObjects(const QString& name, QObject* root) = 0;                // 8
    virtual QList<QWidget*> FindWidgets(const QRegExp& pattern, QObject* root) = 0;             // 9
    virtual QList<QWidget*> FindWidgets(const QString& name, QObject* root) = 0;                // 10
    virtual bool Reserved1() = 0;                                                               // 11
    virtual bool Reserved2() = 0;                                                               // 12
    virtual QWidget* GetWidget(const QString& key) = 0;                                         // 13
    virtual bool CloseWidget(QObject* widget) = 0;                                              // 14
    virtual bool RemoveWidget(const QString& key) = 0;                                          // 15
    virtual void AppendThumbnail(const char* name, const QIcon& icon, const QString& text) = 0; // 16
    virtual void RemoveThumbnail(const char* name) = 0;                                         // 17
    virtual void SetComboBoxItemsEx(const QString& name, const QMap<QString, QString>& items) = 0; // 18
    virtual QJsonObject GetUserConfig() = 0;                                                    // 19
    virtual void LogString(const QString& text) = 0;                                            // 20
    virtual bool GetCurrentUser(QString& name, QString& level) = 0;                             // 21
    virtual bool InstallFilter(QObject* object) = 0;                                            // 22
    virtual void SendIPCMessage(KX_PROTOCOL_MESSAGE& message) = 0;                              // 23
    // Hands name and args unchanged to the module's own OnMainFilterCall (position 40 of
    // IMainFilter); does nothing while no module is loaded. A C variadic call cannot be
    // forwarded in C++, so the free-form call takes this fixed form: a name and a list
    // of values. Their meaning is the module's; args is passed by reference, so the
    // module may answer through it.
    virtual void CallMainFilter(const QString& name, QVariantList& args) = 0;                   // 24

    // SDK 1.2: forms with parameters.
    // Opens uiFile (a .ui file of the ui directory; ".ui" may be left out) as a form of
    // its own under key, its ${NAME} parameters replaced by values. The form alive under
    // key when there is one; null when the file cannot be loaded. Values of the
    // description's entry for key come first. Needs KX_MAIN_SDK_VERSION_EXPORT_NEEDING(1, 2).
    virtual QWidget* OpenFormInstance(const QString& key, const QString& uiFile,
                                      const QMap<QString, QString>& values) = 0;                // 25

    // --- SDK 1.2: language ---
    // The code of the language the station speaks now ("de", "zh_CN"); empty when the
    // product names no languages.
    virtual QString CurrentLanguage() = 0;                                                      // 26
    // Switches the station to one of the product's languages, as the operator's choice
    // would (remembered for the logged-in account); false for any other code.
    virtual bool SetLanguage(const QString& language) = 0;                                      // 27

    // --- SDK 1.3: signatures ---
    // While the hooks of a signed click run (a button or action with
    // kx_prop_int_sign_level, clicked and signed), true with its signature: the
    // signers' ids and levels in order (two for kx_prop_bool_sign_twice), the reason
    // each gave, what the signature means and when it was complete (UTC). False, the
    // arguments untouched, outside such a hook. Needs
    // KX_MAIN_SDK_VERSION_EXPORT_NEEDING(1, 3).
    virtual bool GetSignature(QStringList& ids, QList<int>& levels, QStringList& reasons, QString& meaning,
                              QDateTime& time) = 0;                                             // 28
};
