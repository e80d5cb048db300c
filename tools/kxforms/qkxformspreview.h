// SPDX-License-Identifier: MIT
#pragma once

#include "host/qkxexeapplication.h"
#include "host/qkxexefilter.h"

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QJsonObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QVariant>
#include <QWidget>

class QFileSystemWatcher;
class QPlainTextEdit;

// The shell's filter for the preview: with a module named on the command line, that
// module is the one the description's user section would name.
class QKxFormsPreviewFilter : public QKxExeFilter
{
    Q_OBJECT
public:
    void SetModuleName(const QString& name) { m_moduleName = name; }
    QJsonObject GetUserConfig() override;
    // Without the login prompt of kx_prop_bool_popup_login: the preview polishes the
    // form again on every save, and the shell ends when that prompt is refused.
    bool OnMainWidgetPolish(QObject* watched) override;

private:
    QString m_moduleName;
};

// The shell's application object over the ui directory of the previewed form instead
// of the one beside the program. Typed values are kept in a scratch directory, never
// in the product's uiedit.json.
class QKxFormsPreviewApplication : public QKxExeApplication
{
    Q_OBJECT
public:
    QKxFormsPreviewApplication(QKxFormsPreviewFilter* filter, int& argc, char** argv);
    void UseUiDirectory(const QString& directory);

private:
    QKxFormsPreviewFilter* m_filter;
    QTemporaryDir m_scratch;
};

// Shows one form through the application's container and builds it again whenever
// the file or a file it includes changes on disk. The window keeps its place and the
// values typed so far (by object name); a form that cannot be built leaves a window
// with the problems in its place until the next good save.
class QKxFormsPreview : public QObject
{
    Q_OBJECT
public:
    // level: gate widgets by kx_prop_int_user_level at this level; 0 leaves them as
    // the form has them.
    QKxFormsPreview(QKxApplication* app, const QString& formPath, int level, const QString& applicationName);
    ~QKxFormsPreview() override;

    // Where the first window goes (its frame's top left corner).
    void SetFirstPlace(const QPoint& place) { m_firstPlace = place; }
    // Values of the form's parameters: the preview shows that one instance.
    void SetMacros(const QMap<QString, QString>& values) { m_macros = values; }
    void Build();
    QWidget* Form() const { return m_form; }
    QString Key() const { return m_key; }
    QPlainTextEdit* ProblemView() const { return m_problemView; }
    int Builds() const { return m_builds; }

signals:
    void sgRebuilt();

private slots:
    void OnFileChanged();
    void OnSettled();

private:
    void Watch();
    QString Signature() const;

    QKxApplication* m_app;
    QString m_directory;
    QString m_fileName;
    QString m_key;
    QString m_applicationName;
    int m_level;
    QPointer<QWidget> m_form;
    QPlainTextEdit* m_problemView = nullptr;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer m_settle;
    // The window's arrangement before a rebuild, put back on the new one.
    QJsonObject m_layout;
    QPoint m_firstPlace{ -1, -1 };
    QHash<QString, QVariant> m_values;
    QMap<QString, QString> m_macros;
    QStringList m_files;
    QString m_signature;
    int m_builds = 0;
};
