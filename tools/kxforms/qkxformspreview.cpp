// SPDX-License-Identifier: MIT
#include "qkxformspreview.h"

#include "behaviours/qkxlayouts.h"
#include "behaviours/qkxreservednames.h"
#include "behaviours/qkxeditpersistence.h"
#include "behaviours/qkxlevelgate.h"
#include "composition/qkxuicontainer.h"
#include "qkxformschecker.h"
#include "behaviours/regularfile.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDebug>
#include <QDateTimeEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSet>
#include <QSpinBox>
#include <QTextEdit>

#include <cstdio>

// Starts from the base filter's configuration and, only when a module was named, overwrites its
// main_dll entry with that name; otherwise the base entry stays as it is.
QJsonObject QKxFormsPreviewFilter::GetUserConfig()
{
    QJsonObject config = QKxExeFilter::GetUserConfig();
    if (!m_moduleName.isEmpty())
        config.insert(QStringLiteral("main_dll"), m_moduleName);
    return config;
}

bool QKxFormsPreviewFilter::OnMainWidgetPolish(QObject* watched)
{
    // A null watched gives an invalid popup, so nothing is changed and the base polish sees the
    // null as it came.
    const QVariant popup = watched ? watched->property(kxname::kx_prop_bool_popup_login) : QVariant();
    if (popup.isValid())
        watched->setProperty(kxname::kx_prop_bool_popup_login, QVariant());
    // The base polish runs while the property is cleared. It is put back afterwards, so the widget
    // still carries the value it was built with for later polishes.
    const bool result = QKxExeFilter::OnMainWidgetPolish(watched);
    if (popup.isValid())
        watched->setProperty(kxname::kx_prop_bool_popup_login, popup);
    return result;
}

QKxFormsPreviewApplication::QKxFormsPreviewApplication(QKxFormsPreviewFilter* filter, int& argc, char** argv)
    : QKxExeApplication(filter, argc, argv)
    , m_filter(filter)
{
}

// Replaces the application's container and the behaviours built over it. Those behaviours are
// deleted before the container they were built on, and the new ones are built after the new
// container, because each one is given it.
void QKxFormsPreviewApplication::UseUiDirectory(const QString& directory)
{
    // The trailing slash lets file names be appended directly, e.g. "/p/ui" becomes "/p/ui/", and
    // the style sheet path becomes "/p/ui/app.css".
    QString ui = directory;
    if (!ui.endsWith(QLatin1Char('/')))
        ui += QLatin1Char('/');
    delete layouts;
    delete levelGate;
    delete editPersistence;
    delete container;
    container = new QKxUiContainer(ui, m_filter);
    // Edit persistence writes under the temporary scratch directory, which lives as long as the
    // application object, so values typed in the preview never reach the product's directory.
    editPersistence = new QKxEditPersistence(m_scratch.path() + QLatin1Char('/'), container);
    levelGate = new QKxLevelGate(container, m_filter);
    layouts = new QKxLayouts(m_scratch.path(), container);

    // The library search directories as the shell derives them from the description.
    dllPaths = LibraryDirectories(container->Description());

    // The style sheet goes through the guard as every file of the ui directory: a FIFO
    // in its place must not stop the preview.
    const QString css = ui + QStringLiteral("app.css");
    QByteArray style;
    QString problem;
    // A failed read warns only when something is actually there: an absent app.css is passed over
    // in silence. A dangling symbolic link counts as present, because exists() follows the link
    // and reports false while isSymLink() is true.
    if (ReadRegularFile(css, QKxFormsChecker::MaxFileSize, &style, &problem))
        setStyleSheet(QString::fromUtf8(style));
    else if (QFileInfo::exists(css) || QFileInfo(css).isSymLink())
        qWarning().noquote() << "Style sheet" << QDir::toNativeSeparators(css) << "not used: it" << problem;
}

namespace {

// The values an operator can type or pick, by object name. Names that occur twice are
// left out: they could not be put back into the right widget.
QHash<QString, QVariant> captureValues(QWidget* root)
{
    QHash<QString, QVariant> values;
    QSet<QString> twice;
    // findChildren does not return the root itself, so it is added in front to capture a root
    // widget that is an input too.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        const QString name = widget->objectName();
        // Unnamed widgets cannot be matched after a rebuild, and qt_ names belong to Qt's own
        // inner widgets, such as a spin box's line edit, which would otherwise shadow their owner.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")))
            continue;
        QVariant value;
        // Each widget is captured by the first type it matches. An editable combo box keeps its
        // text and a fixed one its index. A button is captured only when it is checkable, and any
        // other widget is left with an invalid value.
        if (auto* edit = qobject_cast<QLineEdit*>(widget))
            value = edit->text();
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
            value = plain->toPlainText();
        else if (auto* text = qobject_cast<QTextEdit*>(widget))
            value = text->toHtml();
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            value = combo->isEditable() ? QVariant(combo->currentText()) : QVariant(combo->currentIndex());
        else if (auto* spin = qobject_cast<QSpinBox*>(widget))
            value = spin->value();
        else if (auto* doubleSpin = qobject_cast<QDoubleSpinBox*>(widget))
            value = doubleSpin->value();
        else if (auto* dateTime = qobject_cast<QDateTimeEdit*>(widget))
            value = dateTime->dateTime();
        else if (auto* slider = qobject_cast<QAbstractSlider*>(widget))
            value = slider->value();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget); button && button->isCheckable())
            value = button->isChecked();
        // Widgets of kinds not handled here give no value and are skipped.
        if (!value.isValid())
            continue;
        // A repeated name is recorded and then removed at the end, e.g. two line edits named
        // "user" leave no "user" entry at all, rather than whichever came last.
        if (values.contains(name))
            twice.insert(name);
        values.insert(name, value);
    }
    for (const QString& name : twice)
        values.remove(name);
    return values;
}

void restoreValues(QWidget* root, const QHash<QString, QVariant>& values)
{
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        // Widgets whose name was not captured, including new ones, keep the values the form gave
        // them.
        const auto it = values.constFind(widget->objectName());
        if (it == values.constEnd())
            continue;
        const QVariant& value = it.value();
        // Each setter runs only when the stored type matches what that widget kind captures. A
        // name that now belongs to a widget of another kind, e.g. a former spin box's Int given to
        // a line edit, is ignored.
        if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            if (value.type() == QVariant::String)
                edit->setText(value.toString());
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
            if (value.type() == QVariant::String)
                plain->setPlainText(value.toString());
        } else if (auto* text = qobject_cast<QTextEdit*>(widget)) {
            if (value.type() == QVariant::String)
                text->setHtml(value.toString());
        } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            if (combo->isEditable() && value.type() == QVariant::String)
                combo->setCurrentText(value.toString());
            else if (!combo->isEditable() && value.type() == QVariant::Int && value.toInt() < combo->count())
                combo->setCurrentIndex(value.toInt());
        } else if (auto* spin = qobject_cast<QSpinBox*>(widget)) {
            if (value.type() == QVariant::Int)
                spin->setValue(value.toInt());
        } else if (auto* doubleSpin = qobject_cast<QDoubleSpinBox*>(widget)) {
            if (value.type() == QVariant::Double)
                doubleSpin->setValue(value.toDouble());
        } else if (auto* dateTime = qobject_cast<QDateTimeEdit*>(widget)) {
            if (value.type() == QVariant::DateTime)
                dateTime->setDateTime(value.toDateTime());
        } else if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) {
            if (value.type() == QVariant::Int)
                slider->setValue(value.toInt());
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (button->isCheckable() && value.type() == QVariant::Bool)
                button->setChecked(value.toBool());
        }
    }
}

} // namespace

QKxFormsPreview::QKxFormsPreview(QKxApplication* app, const QString& formPath, int level,
                                 const QString& applicationName)
    : m_app(app)
    , m_applicationName(applicationName)
    , m_level(level)
{
    const QFileInfo info(formPath);
    // The directory ends with a slash so that included file names can be appended directly.
    m_directory = info.absolutePath() + QLatin1Char('/');
    m_fileName = info.fileName();
    // A key no description maps, so the container loads exactly this file.
    m_key = m_fileName;

    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &QKxFormsPreview::OnFileChanged);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &QKxFormsPreview::OnFileChanged);
    // Editors write a file in steps; build once they have finished.
    m_settle.setSingleShot(true);
    // Starting a running single-shot timer restarts it, so a burst of change signals less than 150
    // ms apart results in one check, 150 ms after the last signal.
    m_settle.setInterval(150);
    connect(&m_settle, &QTimer::timeout, this, &QKxFormsPreview::OnSettled);
}

QKxFormsPreview::~QKxFormsPreview()
{
    // The problem view is created without a parent, so the preview owns it. The form is handed to
    // the application and is not deleted here.
    delete m_problemView;
}

void QKxFormsPreview::Build()
{
    // The old window's arrangement and typed values must be taken before it is closed. The problem
    // view's arrangement is taken only while it is shown, so a hidden one does not override the
    // place of the next window.
    if (m_form) {
        m_layout = QKxLayouts::CaptureForm(m_form);
        m_values = captureValues(m_form);
        QWidget* old = m_form;
        old->hide();
        m_app->CloseWidget(old);
        m_form = nullptr;
    } else if (m_problemView && m_problemView->isVisible()) {
        m_layout = QKxLayouts::CaptureForm(m_problemView);
    }

    // A fresh checker on every build reads the files as they are now on disk. The macro names
    // count as given, so parameters with a value are not reported as missing.
    QKxFormsChecker checker(m_directory, m_applicationName);
    checker.SetGivenParameters(m_macros.keys());
    const QVector<QKxFormsProblem> problems = checker.CheckForm(m_fileName);
    QStringList lines;
    for (const QKxFormsProblem& problem : problems)
        lines.append(QKxFormsChecker::Format(problem, m_directory));

    QWidget* form = nullptr;
    // The shell's loader is tried only on a form the checker can parse. Otherwise the problem
    // window is shown.
    if (checker.IsValidForm(m_fileName)) {
        // Without macros, or without a container, the form is built by key as the shell would
        // build it. With macros, one instance is built with those parameter values.
        form = m_macros.isEmpty() || !m_app->Container() ? m_app->GetWidget(m_key)
                                                         : m_app->Container()->OpenFormInstance(m_key, m_fileName, m_macros);
    }
    if (form) {
        // Values go back before the level gate runs, so gating applies to the restored state. A
        // saved arrangement wins over the first place, and with neither, the window goes wherever
        // the shell puts it.
        restoreValues(form, m_values);
        if (m_level > 0)
            m_app->LevelGate()->UpdateWidgetsStateByLevel(m_level);
        if (!m_layout.isEmpty())
            QKxLayouts::ApplyForm(form, m_layout);
        else if (m_firstPlace.x() >= 0)
            form->move(m_firstPlace);
        form->show();
        if (m_problemView)
            m_problemView->hide();
        m_form = form;
        // Problems that did not stop the form, such as warnings, still go to stderr on every
        // successful build.
        for (const QString& line : lines)
            std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    } else {
        // A valid form that the loader still could not build may leave the checker silent, so one
        // generic line always explains the empty window.
        if (lines.isEmpty())
            lines.append(QStringLiteral("%1: error: the shell's loader could not build this form")
                             .arg(QDir::cleanPath(m_directory + m_fileName)));
        if (!m_problemView) {
            m_problemView = new QPlainTextEdit;
            m_problemView->setReadOnly(true);
            // The page is the preview's, not the product's: whatever the product's style
            // sheet says about colours and fonts (a widget's own sheet wins over the
            // application's), dark text on a white page in a size one can read.
            m_problemView->setStyleSheet(QStringLiteral(
                "* { color: #000000; background-color: #ffffff; selection-color: #ffffff;"
                " selection-background-color: #1f5fbf; font-family: monospace; font-size: 10pt;"
                " font-weight: normal; font-style: normal; }"));
            m_problemView->resize(720, 240);
        }
        // The view is reused across failed builds and only its title and text change, so it keeps
        // the place it was given.
        m_problemView->setWindowTitle(QStringLiteral("%1 - cannot be shown").arg(m_fileName));
        m_problemView->setPlainText(lines.join(QLatin1Char('\n')));
        if (!m_layout.isEmpty())
            QKxLayouts::ApplyForm(m_problemView, m_layout);
        else if (m_firstPlace.x() >= 0)
            m_problemView->move(m_firstPlace);
        m_problemView->show();
    }

    // The file list and signature are taken after the build, so the next change is compared with
    // what this build used. Watch then re-arms the watcher for that list.
    m_files = checker.FormFiles(m_fileName);
    m_signature = Signature();
    Watch();
    // The build counter and the signal cover failed builds as well as shown forms.
    ++m_builds;
    emit sgRebuilt();
}

// The files of the form and their content: a save that changed nothing, or a change
// of an unrelated file in the same directory, gives the same signature.
QString QKxFormsPreview::Signature() const
{
    // The hash runs over each file's name and then the hash of its content, or the reason it could
    // not be read. A file that becomes unreadable, or an include added or dropped, changes the
    // result. The file list is computed afresh from the files as they are now.
    QKxFormsChecker checker(m_directory, m_applicationName);
    const QStringList files = checker.FormFiles(m_fileName);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const QString& file : files) {
        QByteArray data;
        QString reason;
        hash.addData(file.toUtf8());
        hash.addData(ReadRegularFile(m_directory + file, QKxFormsChecker::MaxFileSize, &data, &reason)
                         ? QCryptographicHash::hash(data, QCryptographicHash::Sha1)
                         : reason.toUtf8());
    }
    // A SHA-1 digest gives 40 hex characters.
    return QString::fromLatin1(hash.result().toHex());
}

// Files replaced by a rename drop out of the watcher, so every path is added again
// after each change; the directories catch files that appear.
void QKxFormsPreview::Watch()
{
    // Clearing everything first keeps paths of files no longer included from staying watched.
    const QStringList watched = m_watcher->files() + m_watcher->directories();
    if (!watched.isEmpty())
        m_watcher->removePaths(watched);
    QStringList paths;
    // The form's own directory is always watched, even when no file list is known yet. The set
    // keeps e.g. two includes under sub/ from adding that directory twice.
    QSet<QString> directories{ QDir::cleanPath(m_directory) };
    for (const QString& file : m_files) {
        const QFileInfo info(m_directory + file);
        // Only files that exist can be watched. An included file that is missing is noticed when
        // it appears, through its directory.
        if (info.isFile())
            paths.append(info.absoluteFilePath());
        directories.insert(info.absolutePath());
    }
    paths += directories.values();
    m_watcher->addPaths(paths);
}

void QKxFormsPreview::OnFileChanged()
{
    m_settle.start();
}

void QKxFormsPreview::OnSettled()
{
    // An unchanged signature means nothing relevant changed, but a rename may still have dropped
    // watched paths, so they are added again without rebuilding.
    if (Signature() == m_signature) {
        Watch();
        return;
    }
    Build();
}
