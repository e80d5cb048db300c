// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "behaviours/qkxlevelgate.h"
#include "behaviours/qkxvaluebindings.h"

class QEvent;
class QWidget;
class QIcon;
class QKxLevelGate;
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

    // The level gate that keeps the gating of the forms exact. It is handed the
    // property changes and the widgets and actions added later of every filtered
    // object.
    QKxLevelGate* levelGate() const { return m_levelGate.data(); }
    void setLevelGate(QKxLevelGate* gate) { m_levelGate = gate; }

    // Shared steps of the default behaviours. Plain members: they leave the virtual
    // table alone, and subclasses reuse them from their own hooks.
    static QWidget* OutermostWidget(QObject* object);
    // An action's or a button's caption trades places with the one kept in
    // kx_prop_string_shilft; nothing happens without one. True when it swapped.
    static bool SwapCaption(QObject* object);
    void ToggleFullScreen(QObject* sender);
    bool ToggleDockWidgets(QObject* sender);
    bool OpenUiFileFor(QObject* sender, bool doubleClick);
    // Lets the operator choose image files, from the sender's kx_prop_string_dir_path or
    // the executable's directory; the choice lands in kx_prop_stringlist_slected_files.
    void OpenImages(QObject* sender);
    // Appends an item to every list named name, or to the thumbnail lists inside
    // the widgets named name.
    void AddThumbnail(const QString& name, const QIcon& icon, const QString& text);
    // The zoom image widget: its image read from the file named by its property when
    // shown, and painted at its scale.
    static void PrepareZoomImage(QWidget* widget);
    static void PaintZoomImage(QWidget* widget);

    // --- hooks, numbered 1 to 37 ---------------------------------------------------
    // One per row of behaviours/hooks.table, in its order: the table gives each hook's
    // number, the main module's position of its twin and the order in which the
    // executable's filter chains the default, the module and the users controller.
#define KX_HOOK(name, filterNumber, modulePosition, result, parameters, arguments, withoutModule, ...) \
    virtual result name parameters;
#define KX_FILTER_HOOK(name, filterNumber, result, parameters, arguments) virtual result name parameters;
#include "behaviours/hooks.table"
#undef KX_HOOK
#undef KX_FILTER_HOOK

signals:
    void sgUpdateWidget(QWidget* pWgt);

public slots:
    void OnUpdateWidget(QWidget* pWgt);

private:
    QKxWidgetDirectory* m_directory = nullptr;
    QKxValueBindings m_bindings;
    QPointer<QKxLevelGate> m_levelGate;
};
