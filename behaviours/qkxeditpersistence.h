// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <vector>

#include "behaviours/qkxedittext.h"
#include "behaviours/qkxjsonstatefile.h"

class QWidget;
class QKxWidgetDirectory;

// Remembers the values typed into edit widgets in uiedit.json of a directory (the ui
// directory or the station's state directory): a form gets its remembered values when
// the container creates it, and the values of every form alive are saved shortly after
// start and then every second, when they changed.
class QKxEditPersistence : public QObject
{
    Q_OBJECT
public:
    QKxEditPersistence(const QString& directory, QKxWidgetDirectory* container);
    ~QKxEditPersistence() override;

    static QJsonValue SaveWidgetValue(QWidget* widget);
    static void RestoreWidgetValue(QWidget* widget, const QJsonValue& value);

public slots:
    void OnSaveUiEdit();
    void OnRestoreEdit(QWidget* widget);

private:
    using Token = QKxEditText::Token;
    QString EditFilePath() const;

    // The values a form gets when it opens: what the last save wrote, or the content
    // of uiedit.json read at start while nothing has been saved yet. Read again from
    // m_lastWritten, when m_restoreStale says it changed, only once a form opens.
    QKxJsonStateFile m_editFile{QString()};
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
    std::vector<Token> m_snapshot;
    // The top-level widgets of m_snapshot by name, with the position of their name token.
    QMap<QString, size_t> m_snapshotRoots;
    QString m_directory;
    QTimer m_saveTimer;
    QPointer<QKxWidgetDirectory> m_container;
};
