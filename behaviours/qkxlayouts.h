// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

class QAction;
class QEvent;
class QMenu;
class QScreen;
class QWidget;
class QKxWidgetDirectory;

// The arrangement of the top-level forms: where each window is and on which monitor,
// its window state, a main window's docks and tool bars, and every named splitter and
// table or tree header. The last arrangement is kept in layout.json beside uiedit.json
// and put back when a form is made, before it is shown; named arrangements are kept in
// the same file. The description's "layout" member decides whether the last one is
// remembered, per account or for the station, and below which login level the
// arrangement is locked; its "screens" member places forms on monitors.
class QKxLayouts : public QObject
{
    Q_OBJECT
public:
    // The longest name of a named layout, in characters.
    static constexpr int MaxNameLength = 64;

    QKxLayouts(const QString& stateDirectory, QKxWidgetDirectory* container);
    ~QKxLayouts() override;

    QString FilePath() const;

    // The arrangement of one form, and putting one back. Parts of a saved arrangement
    // that no longer fit the form (a dock or tool bar added or removed, a splitter or a
    // header with another count, unreadable data) are left as they are.
    static QJsonObject CaptureForm(QWidget* form);
    static void ApplyForm(QWidget* form, const QJsonObject& state);
    // The rectangle moved (and shrunk if need be) to lie fully on a present monitor:
    // the named one when it is there, else the one it overlaps most, else the primary.
    static QRect FitOnScreens(const QRect& rect, const QString& screenName = QString());
    // Whether a saved arrangement or a placement decided the form's window state, so
    // that the designer's kx_prop_bool_full_screen and kx_prop_bool_start_to_hide_widget
    // defaults stand back.
    static bool Arranged(const QWidget* form);
    // Whether the saved arrangement of its main window decides whether a dock or tool
    // bar is shown, so that kx_prop_bool_start_to_hide_widget stands back for it.
    static bool Restores(const QWidget* widget);
    // A name of a named layout: non-empty, not only white space, at most MaxNameLength.
    static bool ValidName(const QString& name);

    // The logged-in account (empty for nobody) and its level: locks or unlocks the
    // arrangement, and with per-account layouts puts back that account's last one.
    void SetAccount(const QString& account, int level);
    bool Locked() const;
    int LockLevel() const { return m_lockLevel; }

    QStringList NamedLayouts() const;
    // False when locked, for an invalid name, or when the file cannot be written.
    bool SaveNamed(const QString& name);
    // Applies to the open forms and to the forms opened later in this run.
    bool ApplyNamed(const QString& name);
    bool DeleteNamed(const QString& name);
    // The arrangement of the .ui files and the description's placement, for the open
    // forms and for those opened later in this run.
    void ResetLayout();
    // Remembers the last arrangement of every open form that has been shown (nothing
    // while locked or when the description turns remembering off).
    void SaveAll();

    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void OnFormCreated(QWidget* form);
    void OnScreensChanged();

private:
    enum class Mode { Last, Named, Designed };

    void Place(QWidget* form, const QString& key) const;
    void Lock(QWidget* form, bool locked) const;
    void HookEntries(QWidget* form);
    void FillMenu(QMenu* menu);
    void AskAndSave(QWidget* parent);
    void RememberForm(QWidget* form);
    void ApplyToOpenForms(const QJsonObject& layout, bool designedForOthers);
    QJsonObject LastLayout() const;
    bool Write();
    static QString KeyOf(const QWidget* form);

    QString m_path;
    QPointer<QKxWidgetDirectory> m_container;
    QJsonObject m_file;
    bool m_remember = true;
    bool m_perAccount = false;
    int m_lockLevel = 0;
    int m_level;
    QString m_account;
    Mode m_mode = Mode::Last;
    QString m_modeName;
    // The designed arrangement of each form, taken when it was made.
    QHash<QString, QJsonObject> m_designed;
    QHash<QString, QPointer<QWidget>> m_shown;
    QList<QPointer<QWidget>> m_forms;
};
