// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

class QAction;
class QAbstractButton;
class QEvent;
class QWidget;
class QKxFilter;
class QKxWidgetDirectory;

// Enables or disables the widgets and actions of the forms by the logged-in level
// (their kx_prop_int_user_level), and switches the login captions.
//
// Gating is never behind the current level: a form is gated when the container
// creates it, and a widget or action of a form whose level property is set, changed
// or added later is gated at once. For that the gate keeps the exact set of gated
// objects with their levels, so that a change of level touches only those.
class QKxLevelGate : public QObject
{
    Q_OBJECT
public:
    // With a filter, the filter hands the gate the events of the objects it filters
    // (OnFilteredEvent); without one, the gate watches the objects of each form itself.
    QKxLevelGate(QKxWidgetDirectory* container, QKxFilter* filter);
    ~QKxLevelGate() override;

    void UpdateWidgetsStateByLevel(int level);
    // The level gating applies now: the level of nobody logged in until the first change.
    int CurrentLevel() const { return m_level; }
    // The level rule of kx_prop_int_user_level: whether a login at level opens what
    // requires the level required. Everything gated by level asks this.
    static bool LevelAllows(int level, int required) { return level >= required; }

    // Keeps the gated set exact: property changes, and widgets and actions added to a
    // form later. Called by the shell's filter for the objects it filters.
    void OnFilteredEvent(QObject* watched, QEvent* event);

    // The same for the objects added to forms after they were created, which the gate
    // watches itself.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct GatedObject
    {
        QPointer<QObject> object;
        int required;
        bool isWidget;
    };
    void GateForm(QWidget* form);
    void TrackTree(QWidget* root, bool watch);
    void TrackWidget(QWidget* widget, bool watch);
    void TrackAction(QAction* action, const QWidget* holder, bool watch);
    void TrackLevel(QObject* object, bool isWidget);
    bool InForms(QObject* object) const;
    void DropDeleted();
    void AddLoginButton(QAbstractButton* button);
    void AddLoginAction(QAction* action);

    QPointer<QKxWidgetDirectory> m_container;
    int m_level;
    // Keyed by address; the guarded pointer tells an entry whose object has gone (the
    // children of a deleted parent announce nothing) from a live one.
    QHash<QObject*, GatedObject> m_gated;
    QHash<QObject*, QPointer<QAbstractButton>> m_loginButtons;
    QHash<QObject*, QPointer<QAction>> m_loginActions;
    QPointer<QKxFilter> m_filter;
    // Whether the last level gated was that of a logged-in account; nobody at start.
    bool m_loggedIn = false;
};
