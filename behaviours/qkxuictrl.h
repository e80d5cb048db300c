// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <vector>

class QAction;
class QAbstractButton;
class QEvent;
class QWidget;
class QKxFilter;
class QKxWidgetDirectory;

// Remembers the values typed into edit widgets (uiedit.json in the ui directory) and
// enables or disables widgets by the logged-in level.
//
// Gating is never behind the current level: a form is gated when the container
// creates it, and a widget or action of a form whose level property is set, changed
// or added later is gated at once. For that the controller keeps the exact set of
// gated objects with their levels, so that a change of level touches only those.
class QKxUiCtrl : public QObject
{
    Q_OBJECT
public:
    QKxUiCtrl(const QString& uiDirectory, QKxWidgetDirectory* container);
    ~QKxUiCtrl() override;

    void UpdateWidgetsStateByLevel(int level);
    // The level gating applies now: the level of nobody logged in until the first change.
    int CurrentLevel() const { return m_level; }
    // The level rule of kx_prop_int_user_level: whether a login at level opens what
    // requires the level required. Everything gated by level asks this.
    static bool LevelAllows(int level, int required) { return level >= required; }
    static QJsonValue SaveWidgetValue(QWidget* widget);
    static void RestoreWidgetValue(QWidget* widget, const QJsonValue& value);

    // One step of the flat record of saved values; defined with the save.
    struct SnapshotToken;

    // Keeps the gated set exact: property changes, and widgets and actions added to a
    // form later. Fed by the shell's filter for the objects it filters, and installed
    // as event filter on the objects added to forms after they were created.
    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void OnSaveUiEdit();
    void OnRestoreEdit(QWidget* widget);

private:
    QString EditFilePath() const;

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

    // The values a form gets when it opens: what the last save wrote, or the content
    // of uiedit.json read at start while nothing has been saved yet. Read again from
    // m_lastWritten, when m_restoreStale says it changed, only once a form opens.
    QJsonObject m_saved;
    bool m_restoreStale = false;
    // Members of top-level widgets that are not alive right now, as the JSON text of
    // their member lines: the values read at start, and the last saved value of every
    // widget closed since.
    QMap<QString, QByteArray> m_carried;
    // The text the last successful save put on disk, to skip rewriting the same content.
    QByteArray m_lastWritten;
    bool m_written = false;
    // The widget values behind m_lastWritten, flat: comparing them is far cheaper than
    // writing the JSON text, so an unchanged tick stops here. The text is written
    // straight from these tokens.
    std::vector<SnapshotToken> m_snapshot;
    // The top-level widgets of m_snapshot by name, with the position of their name token.
    QMap<QString, size_t> m_snapshotRoots;
    QString m_uiDirectory;
    QTimer m_saveTimer;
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
