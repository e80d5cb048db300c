// SPDX-License-Identifier: MIT
#include "qkxshellcheckwindow.h"

#include "qkxformschecker.h"

#include <QAction>
#include <QDesignerFormEditorInterface>
#include <QDesignerFormWindowInterface>
#include <QDesignerFormWindowManagerInterface>
#include <QDesignerPropertyEditorInterface>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace {

// Each item carries its problem's file and object names, which SelectObjectOf reads back on a
// double click.
const int kFileRole = Qt::UserRole;
const int kObjectRole = Qt::UserRole + 1;

} // namespace

QKxShellCheckWindow::QKxShellCheckWindow(QDesignerFormEditorInterface* core, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_core(core)
{
    setWindowTitle(tr("Shell check"));
    auto* layout = new QVBoxLayout(this);
    m_title = new QLabel;
    m_title->setWordWrap(true);
    layout->addWidget(m_title);
    m_lines = new QListWidget;
    layout->addWidget(m_lines);
    resize(760, 300);

    // Designer saves by writing a new file and renaming it over the old one: the
    // directory is watched, and a burst of events is read once.
    m_watcher = new QFileSystemWatcher(this);
    // Every event restarts the 200 ms interval, so a burst of events triggers a single Refresh 200
    // ms after the last one.
    m_settle.setSingleShot(true);
    m_settle.setInterval(200);
    connect(&m_settle, &QTimer::timeout, this, &QKxShellCheckWindow::Refresh);
    // qOverload<> picks the argument-less start, so the changed path is dropped and only the
    // interval restarts.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(m_watcher, &QFileSystemWatcher::fileChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(m_lines, &QListWidget::itemDoubleClicked, this, &QKxShellCheckWindow::SelectObjectOf);

    QDesignerFormWindowManagerInterface* manager = core->formWindowManager();
    connect(manager, &QDesignerFormWindowManagerInterface::activeFormWindowChanged, this,
            &QKxShellCheckWindow::OnActiveFormWindow);
    // Picks up the form that is already active when the window is created.
    OnActiveFormWindow(manager->activeFormWindow());
}

void QKxShellCheckWindow::OnActiveFormWindow(QDesignerFormWindowInterface* formWindow)
{
    // A null form is ignored, so the lines of the last form stay. Reactivating the same form does
    // not refresh.
    if (!formWindow || formWindow == m_formWindow)
        return;
    if (m_formWindow)
        disconnect(m_formWindow, nullptr, this, nullptr);
    m_formWindow = formWindow;
    // A form saved under a new name lives in another directory.
    connect(formWindow, &QDesignerFormWindowInterface::fileNameChanged, this, &QKxShellCheckWindow::Refresh);
    Refresh();
}

void QKxShellCheckWindow::Watch()
{
    // Every watch is dropped and rebuilt from the current directory, so a directory change or
    // newly added files are followed.
    if (!m_watcher->files().isEmpty())
        m_watcher->removePaths(m_watcher->files());
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    if (!m_formWindow || m_formWindow->fileName().isEmpty())
        return;
    const QFileInfo form(m_formWindow->fileName());
    m_watcher->addPath(form.absolutePath());
    // Besides the directory, each .ui and .json file is watched, so in-place writes that leave the
    // directory unchanged still trigger a refresh.
    const QStringList files = QDir(form.absolutePath()).entryList({ QStringLiteral("*.ui"), QStringLiteral("*.json") }, QDir::Files);
    QStringList paths;
    for (const QString& file : files)
        paths.append(form.absolutePath() + QLatin1Char('/') + file);
    if (!paths.isEmpty())
        m_watcher->addPaths(paths);
}

void QKxShellCheckWindow::Refresh()
{
    m_lines->clear();
    // Runs on every refresh, including timer-driven ones, so a file replaced by a save is watched
    // again.
    Watch();
    if (!m_formWindow || m_formWindow->fileName().isEmpty()) {
        m_title->setText(tr("Save the form into its ui directory to check it."));
        return;
    }
    const QFileInfo form(m_formWindow->fileName());
    const QString directory = form.absolutePath();
    QKxFormsChecker checker(directory);
    // The whole directory is checked synchronously on the GUI thread.
    QVector<QKxFormsProblem> problems = checker.CheckAll();
    // The lines of the form being edited first, the rest of the directory after them.
    std::stable_sort(problems.begin(), problems.end(), [&form](const QKxFormsProblem& a, const QKxFormsProblem& b) {
        // true > false puts the lines of the edited form first. stable_sort keeps the checker's
        // order within each group.
        return (a.file == form.fileName()) > (b.file == form.fileName());
    });
    for (const QKxFormsProblem& problem : qAsConst(problems)) {
        auto* item = new QListWidgetItem(QKxFormsChecker::Format(problem, directory), m_lines);
        item->setData(kFileRole, problem.file);
        item->setData(kObjectRole, problem.object);
        // Lines of other files are greyed.
        if (problem.file != form.fileName())
            item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
    }
    // %n selects the singular or plural form from problems.size().
    m_title->setText(problems.isEmpty() ? tr("%1: the check finds nothing").arg(QDir::toNativeSeparators(directory))
                                        : tr("%1: %n line(s)", nullptr, problems.size()).arg(QDir::toNativeSeparators(directory)));
}

bool QKxShellCheckWindow::SelectObjectOf(QListWidgetItem* item)
{
    if (!item || !m_formWindow || !m_formWindow->mainContainer())
        return false;
    const QString name = item->data(kObjectRole).toString();
    // Only lines of the active form can select something, because objects of other files are not
    // in this form window.
    if (name.isEmpty() || item->data(kFileRole).toString() != QFileInfo(m_formWindow->fileName()).fileName())
        return false;
    QWidget* root = m_formWindow->mainContainer();
    // The form's top widget is matched by name before its children are searched.
    QWidget* widget = root->objectName() == name ? root : root->findChild<QWidget*>(name);
    if (widget) {
        // Replaces the selection rather than adding to it.
        m_formWindow->clearSelection(false);
        m_formWindow->selectWidget(widget, true);
        m_core->formWindowManager()->setActiveFormWindow(m_formWindow);
        return true;
    }
    // Actions are not widgets that can be selected, so they are shown in the property editor
    // instead.
    if (auto* action = root->findChild<QAction*>(name)) {
        m_core->propertyEditor()->setObject(action);
        return true;
    }
    return false;
}
