// SPDX-License-Identifier: MIT
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QDesignerFormEditorInterface;
class QDesignerFormWindowInterface;
class QFileSystemWatcher;
class QLabel;
class QListWidget;
class QListWidgetItem;

// kxforms check, live: the lines of the check of the ui directory of the form being
// edited (the form's own lines first), read again whenever a file of the directory is
// saved or another form becomes the active one. A double click on a line selects the
// object it is about.
class QKxShellCheckWindow : public QWidget
{
    Q_OBJECT
public:
    explicit QKxShellCheckWindow(QDesignerFormEditorInterface* core, QWidget* parent = nullptr);

    QListWidget* Lines() const { return m_lines; }
    // Selects the object a line is about in the form; false when there is none.
    bool SelectObjectOf(QListWidgetItem* item);

public slots:
    void Refresh();

private slots:
    void OnActiveFormWindow(QDesignerFormWindowInterface* formWindow);

private:
    void Watch();

    QDesignerFormEditorInterface* m_core;
    QPointer<QDesignerFormWindowInterface> m_formWindow;
    QLabel* m_title = nullptr;
    QListWidget* m_lines = nullptr;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer m_settle;
};
