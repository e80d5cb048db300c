// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QJsonValue>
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

    // Content of uiedit.json as read at start; restoring always uses it.
    QJsonObject m_saved;
    // Members of top-level widgets that are not alive right now: the values read at
    // start, updated with every widget's last saved value once it has been saved.
    QJsonObject m_carried;
    // What the last successful save put on disk, to skip rewriting the same content.
    QJsonObject m_lastWritten;
    bool m_written = false;
    // The widget values behind m_lastWritten, flat: comparing them is far cheaper than
    // building the JSON object, so an unchanged tick stops here.
    std::vector<SnapshotToken> m_snapshot;
    QString m_uiDirectory;
    QTimer m_saveTimer;
    QKxUiContainer* m_container = nullptr;
};
