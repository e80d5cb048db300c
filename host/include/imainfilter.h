// SPDX-License-Identifier: MIT
#pragma once

#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include "kxprotocolmessage.h"

class QEvent;
class QObject;
class QWidget;
class IMainCallback;

// The main module's object. The shell only calls it, by position: the declaration
// order is a binary contract. Only append, never reorder.
//
// Positions 3 to 36 and 38 are the twins of the shell's filter hooks, with the same
// arguments and results. Numbering: position n is the shell's filter hook n - 2 for
// positions 3 to 36, and position 38 is hook 37; positions 37 (every wheel event), 39,
// 40 and 41 have no hook in the shell (its filter numbers its hooks 1 to 37, in
// behaviours/qkxfilter.h). The default implementations do nothing and return false
// (null for OnCreateWidget), so a module overrides only what it needs.
//
// The module creates the object in Main_Create and releases it in Main_Delete; the
// shell never deletes it.
class IMainFilter
{
public:
    virtual int SdkVersion() const;                                                        // 0, not called
    virtual bool Init() = 0;                                                               // 1
    virtual void Reserved2() {}                                                            // 2, not called

    virtual QWidget* OnCreateWidget(const QString& /*className*/, QWidget* /*parent*/, const QString& /*name*/) { return nullptr; } // 3
    virtual bool OnActionTriggered(QObject* /*sender*/, bool /*checked*/) { return false; }        // 4
    virtual bool OnPaint(QWidget* /*watched*/, QEvent* /*event*/) { return false; }                // 5
    virtual bool OnButtonClicked(QObject* /*sender*/, bool /*checked*/) { return false; }          // 6
    virtual bool OnButtonToggled(QObject* /*sender*/, bool /*checked*/) { return false; }          // 7
    virtual bool OnPolish(QWidget* /*watched*/, QEvent* /*event*/) { return false; }               // 8
    virtual bool OnComboIndexChanged(QObject* /*sender*/, int /*index*/) { return false; }         // 9
    virtual bool OnMainWidgetPolish(QObject* /*watched*/) { return false; }                    // 10
    virtual bool OnReserved1() { return false; }                                           // 11
    virtual bool OnReserved2() { return false; }                                           // 12
    virtual bool OnSpinTextChanged(QObject* /*sender*/, const QString& /*text*/) { return false; } // 13
    virtual bool OnDoubleValueChanged(QObject* /*sender*/, double /*value*/) { return false; }     // 14
    virtual bool OnIntValueChanged(QObject* /*sender*/, int /*value*/) { return false; }           // 15
    virtual bool OnCheckStateChanged(QObject* /*sender*/, int /*state*/) { return false; }         // 16
    virtual bool OnCurrentIndexChanged(QObject* /*sender*/, int /*index*/) { return false; }       // 17
    virtual bool OnMouseDoubleClick(QObject* /*watched*/, QEvent* /*event*/) { return false; }     // 18
    virtual bool OnMousePress(QObject* /*watched*/, QEvent* /*event*/) { return false; }           // 19
    virtual bool OnMouseRelease(QObject* /*watched*/, QEvent* /*event*/) { return false; }         // 20
    virtual bool OnMouseMove(QObject* /*watched*/, QEvent* /*event*/) { return false; }            // 21
    virtual bool OnNonClientMouseMove(QObject* /*watched*/, QEvent* /*event*/) { return false; }   // 22
    virtual bool OnNonClientMousePress(QObject* /*watched*/, QEvent* /*event*/) { return false; }  // 23
    virtual bool OnKeyPress(QObject* /*watched*/, QEvent* /*event*/) { return false; }             // 24
    virtual bool OnKeyRelease(QObject* /*watched*/, QEvent* /*event*/) { return false; }           // 25
    virtual bool OnResize(QWidget* /*watched*/, QEvent* /*event*/) { return false; }               // 26
    virtual bool OnClose(QWidget* /*watched*/, QEvent* /*event*/) { return false; }                // 27
    virtual bool OnDeferredDelete(QObject* /*watched*/, QEvent* /*event*/) { return false; }       // 28
    virtual bool OnReserved3() { return false; }                                           // 29
    virtual bool OnEditCursorPositionChanged(QObject* /*sender*/, int /*oldPos*/, int /*newPos*/) { return false; } // 30
    virtual bool OnEditFinished(QObject* /*sender*/) { return false; }                         // 31
    virtual bool OnEditSelectionChanged(QObject* /*sender*/) { return false; }                 // 32
    virtual bool OnEditTextChanged(QObject* /*sender*/, const QString& /*text*/) { return false; } // 33
    virtual bool OnEditTextEdited(QObject* /*sender*/, const QString& /*text*/) { return false; }  // 34
    virtual bool OnShow(QWidget* /*watched*/, QEvent* /*event*/) { return false; }                 // 35
    virtual bool OnHide(QWidget* /*watched*/, QEvent* /*event*/) { return false; }                 // 36
    virtual bool OnWheel(QWidget* /*watched*/, QEvent* /*event*/) { return false; }                // 37
    virtual bool OnTableSelectionChanged(QObject* /*sender*/) { return false; }                // 38
    virtual void OnIPCResponse(QSharedPointer<KX_PROTOCOL_MESSAGE> /*pmsg*/) {}                // 39
    virtual void OnMainFilterCall(const QString& /*name*/, QVariantList& /*args*/) {}              // 40
    // --- SDK 1.2: language ---
    // The station's language changed (the operator chose one, or a login or logout
    // switched): every form the shell built has been retranslated, and the module's
    // widgets have had their QEvent::LanguageChange. language is the new code ("de",
    // "zh_CN"). The module sets again the texts it wrote itself.
    virtual void OnLanguageChanged(const QString& /*language*/) {}                             // 41

protected:
    // Released through Main_Delete only.
    ~IMainFilter() = default;
};

// The SDK's version: the major one, which a module reports at position 0, and the
// minor one. A new major version breaks modules built before it; a new minor version
// only adds, so every module built with the same major version keeps working.
#define KX_SHELL_SDK_VERSION 1
#define KX_SHELL_SDK_VERSION_MINOR 3

inline int IMainFilter::SdkVersion() const
{
    return KX_SHELL_SDK_VERSION;
}

// Marks the two exports of a main module: plain C names, visible even when the
// module is built with hidden symbol visibility.
#if defined(_WIN32)
#define KX_MAIN_EXPORT extern "C" __declspec(dllexport)
#else
#define KX_MAIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The two exports a main module provides, with plain C names:
//   KX_MAIN_EXPORT IMainFilter* Main_Create(IMainCallback* callback);
//   KX_MAIN_EXPORT void Main_Delete(IMainFilter* filter);
//
// An optional third one, Main_SdkVersion, says which SDK the module was built with and
// the oldest shell it needs: { major, minor, needed major, needed minor }. The shell
// refuses a module whose major version is newer than its own, or that needs a newer
// shell, before calling Main_Create; a module without it (built with an SDK older than
// 1.1) loads as before. Write KX_MAIN_SDK_VERSION_EXPORT; once in one source file of the
// module, or KX_MAIN_SDK_VERSION_EXPORT_NEEDING(1, 2); when it relies on something that
// SDK 1.2 added.
#define KX_MAIN_SDK_VERSION_EXPORT_NEEDING(neededMajor, neededMinor)                              \
    KX_MAIN_EXPORT const int Main_SdkVersion[4] = { KX_SHELL_SDK_VERSION, KX_SHELL_SDK_VERSION_MINOR, \
                                                    (neededMajor), (neededMinor) }
#define KX_MAIN_SDK_VERSION_EXPORT KX_MAIN_SDK_VERSION_EXPORT_NEEDING(KX_SHELL_SDK_VERSION, 0)
extern "C" {
typedef IMainFilter* (*KxMainCreateFunction)(IMainCallback* callback);
typedef void (*KxMainDeleteFunction)(IMainFilter* filter);
}
