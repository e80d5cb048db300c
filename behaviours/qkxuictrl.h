// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <vector>

class QWidget;
class QKxUiContainer;

// Remembers the values typed into edit widgets (uiedit.json in the ui directory) and
// enables or disables widgets by the logged-in level.
class QKxUiCtrl : public QObject
{
    Q_OBJECT
public:
    QKxUiCtrl(const QString& uiDirectory, QKxUiContainer* container);
    ~QKxUiCtrl() override;

    void UpdateWidgetsStateByLevel(int level);
    static QJsonValue SaveWidgetValue(QWidget* widget);
    static void RestoreWidgetValue(QWidget* widget, const QJsonValue& value);

    // One step of the flat record of saved values; defined with the save.
    struct SnapshotToken;

public slots:
    void OnSaveUiEdit();
    void OnRestoreEdit(QWidget* widget);

private:
    QString EditFilePath() const;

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
    QKxUiContainer* m_container = nullptr;
    // Whether the last level gated was that of a logged-in account; nobody at start.
    bool m_loggedIn = false;
};
