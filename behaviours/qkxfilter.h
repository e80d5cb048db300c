// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "behaviours/qkxvaluebindings.h"

class QEvent;
class QWidget;
class QKxWidgetDirectory;

// The one object through which every interaction of every form reaches code.
// It is installed as event filter on every object of every keyed widget, and every
// forwarding widget hands its signals to it. Both streams become calls of the hooks
// below.
//
// The order of the virtual hooks is a binary contract: the main module's filter
// mirrors it and the shell calls the module by position. Only append; never reorder.
class QKxFilter : public QObject
{
    Q_OBJECT
public:
    explicit QKxFilter(QObject* parent = nullptr);
    ~QKxFilter() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The process-wide current filter: written by the UI container's constructor,
    // read by the forwarding widgets, the UI loader and InstallFilter.
    static QKxFilter* current();
    static void setCurrent(QKxFilter* filter);

    // Where the default behaviours find widgets: set by the UI container that installs
    // this filter, once, when it is made, and cleared when it goes.
    QKxWidgetDirectory* directory() const { return m_directory; }
    void setDirectory(QKxWidgetDirectory* directory);

    // The object that keeps the level gating of the forms exact. It is handed the
    // property changes and the widgets and actions added later of every filtered
    // object, through its own eventFilter.
    QObject* levelGate() const { return m_levelGate.data(); }
    void setLevelGate(QObject* gate) { m_levelGate = gate; }

    // Shared steps of the default behaviours. Plain members: they leave the virtual
    // table alone, and subclasses reuse them from their own hooks.
    static QWidget* OutermostWidget(QObject* object);
    // An action's or a button's caption trades places with the one kept in
    // kx_prop_string_shilft; nothing happens without one. True when it swapped.
    static bool SwapCaption(QObject* object);
    void ToggleFullScreen(QObject* sender);
    bool ToggleDockWidgets(QObject* sender);
    bool OpenUiFileFor(QObject* sender, bool doubleClick);

    // --- hooks, positions 1 to 37 -------------------------------------------------
    // Numbering: the main module's twins in host/include/imainfilter.h sit two places
    // further (filter hook n is module position n + 2) for hooks 1 to 34; hooks 35 and
    // 36 have no twin, and hook 37 is the module's 38. The module's 37 (OnWheel), 39
    // and 40 have no hook here. host/qkxexefilter.cpp says, per hook, in which order the
    // default, the module and the users controller run.
    virtual QWidget* OnCreateWidget(const QString& className, QWidget* parent, const QString& name); // 1
    virtual bool OnActionTriggered(QObject* sender, bool checked);                 // 2
    virtual bool OnPaint(QWidget* watched, QEvent* event);                         // 3
    virtual bool OnButtonClicked(QObject* sender, bool checked);                   // 4
    virtual bool OnButtonToggled(QObject* sender, bool checked);                   // 5
    virtual bool OnPolish(QWidget* watched, QEvent* event);                        // 6
    virtual bool OnComboIndexChanged(QObject* sender, int index);                  // 7
    virtual bool OnMainWidgetPolish(QObject* watched);                             // 8
    virtual bool OnReserved1();                                                    // 9
    virtual bool OnReserved2();                                                    // 10
    virtual bool OnSpinTextChanged(QObject* sender, const QString& text);          // 11
    virtual bool OnDoubleValueChanged(QObject* sender, double value);              // 12
    virtual bool OnIntValueChanged(QObject* sender, int value);                    // 13
    virtual bool OnCheckStateChanged(QObject* sender, int state);                  // 14
    virtual bool OnCurrentIndexChanged(QObject* sender, int index);                // 15
    virtual bool OnMouseDoubleClick(QObject* watched, QEvent* event);              // 16
    virtual bool OnMousePress(QObject* watched, QEvent* event);                    // 17
    virtual bool OnMouseRelease(QObject* watched, QEvent* event);                  // 18
    virtual bool OnMouseMove(QObject* watched, QEvent* event);                     // 19
    virtual bool OnNonClientMouseMove(QObject* watched, QEvent* event);            // 20
    virtual bool OnNonClientMousePress(QObject* watched, QEvent* event);           // 21
    virtual bool OnKeyPress(QObject* watched, QEvent* event);                      // 22
    virtual bool OnKeyRelease(QObject* watched, QEvent* event);                    // 23
    virtual bool OnResize(QWidget* watched, QEvent* event);                        // 24
    virtual bool OnClose(QWidget* watched, QEvent* event);                         // 25
    virtual bool OnDeferredDelete(QObject* watched, QEvent* event);                // 26
    virtual bool OnReserved3();                                                    // 27
    virtual bool OnEditCursorPositionChanged(QObject* sender, int oldPos, int newPos); // 28
    virtual bool OnEditFinished(QObject* sender);                                  // 29
    virtual bool OnEditSelectionChanged(QObject* sender);                          // 30
    virtual bool OnEditTextChanged(QObject* sender, const QString& text);          // 31
    virtual bool OnEditTextEdited(QObject* sender, const QString& text);           // 32
    virtual bool OnShow(QWidget* watched, QEvent* event);                          // 33
    virtual bool OnHide(QWidget* watched, QEvent* event);                          // 34
    virtual bool OnReserved4();                                                    // 35
    virtual bool OnSliderDragged(QObject* sender, int value);                      // 36
    virtual bool OnTableSelectionChanged(QObject* sender);                         // 37

signals:
    void sgUpdateWidget(QWidget* pWgt);

public slots:
    void OnUpdateWidget(QWidget* pWgt);

private:
    QKxWidgetDirectory* m_directory = nullptr;
    QKxValueBindings m_bindings;
    QPointer<QObject> m_levelGate;
};
