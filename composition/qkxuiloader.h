// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUiLoader>

#include <memory>

#include "composition/qkxformmacros.h"

// The shell's form loader. For every element of a .ui file the current filter's
// OnCreateWidget hook has the first say; then WIDGET_UI_FILE_ placeholders pull in
// other .ui files, placeholders named in extend_widgets become camera grids, graphics
// views named in extend_graphicsviews get their scene, and the standard classes of the
// mapping table become the forwarding widgets. The forms it makes retranslate
// themselves on QEvent::LanguageChange.
class QKxUiLoader : public QUiLoader
{
    Q_OBJECT
public:
    // Nesting of WIDGET_UI_FILE_ includes deeper than this is refused.
    static constexpr int MaxIncludeDepth = 16;
    // Limits on one form file, checked before Qt's form reader sees it (it has none):
    // its size, the nesting of its XML elements (the reader recurses once per level)
    // and the number of its elements (each may become a widget).
    static constexpr qint64 MaxFormSize = 8 * 1024 * 1024;
    static constexpr int MaxFormDepth = 256;
    static constexpr int MaxFormElements = 200000;

    explicit QKxUiLoader(QObject* parent = nullptr);
    ~QKxUiLoader() override;

    void SetUiDirectory(const QString& directory);
    void SetExtendWidgets(const QJsonObject& object);
    void SetGraphicsViewConfigs(const QJsonObject& object);

    QWidget* LoadUiFile(const QString& name, QWidget* parent);
    // The same with the values of the form's parameters.
    QWidget* LoadUiFile(const QString& name, QWidget* parent, const QKxFormMacros::Values& values);
    // The form file behind a widget key or file name in the ui directory (".ui" added).
    QString FilePathFor(const QString& name) const;

    QWidget* createWidget(const QString& className, QWidget* parent = nullptr,
                          const QString& name = QString()) override;
    QAction* createAction(QObject* parent = nullptr, const QString& name = QString()) override;

    // The class names that the loader replaces by forwarding widgets, in table order.
    static QStringList MappedClassNames();

    // The form file a WIDGET_UI_FILE_ include of that object name loads, relative to
    // uiDirectory (".ui" added when missing). Includes stay inside the ui directory:
    // an empty name, an absolute path, a ".." step, or an existing file whose real
    // place (every link followed) lies outside the directory gives an empty string,
    // and *problem says which. Empty without a problem for a name that is no include.
    static QString IncludedFile(const QString& uiDirectory, const QString& objectName, QString* problem);

    // Where an include placeholder's kx_prop_string_include_ui_file leads: the entry of
    // the application description when the text is one of its widget keys, else a file
    // of the ui directory. Gives the file relative to the ui directory and the values
    // the description gives it; empty with *problem set when refused.
    static QString IncludeTarget(const QString& uiDirectory, const QJsonObject& widgets, const QString& text,
                                 QKxFormMacros::Values* values, QString* problem);
    // The file and values of a widget key of the description's "widgets": a file name,
    // or an object { "ui": file, "macros": { NAME: value } }. Empty file when the key
    // has no entry; *problem set for an object of the wrong shape.
    static QString DescribedForm(const QJsonValue& entry, QKxFormMacros::Values* values, QString* problem);

    void SetDescribedWidgets(const QJsonObject& widgets);

private:
    // knownCanonical: the file's real place when the caller has it already (empty: found here).
    QWidget* LoadFile(const QString& path, QWidget* parent, const QKxFormMacros::Values& values,
                      const QString& knownCanonical);
    static QString IncludedFileIn(const QString& uiDirectory, const QString& root, const QString& objectName,
                                  QString* problem, QString* real);
    static QString IncludeTargetIn(const QString& uiDirectory, const QString& root, const QJsonObject& widgets,
                                   const QString& text, QKxFormMacros::Values* values, QString* problem, QString* real);
    QWidget* LoadInclude(const QString& name, const QKxFormMacros::Include& include, QWidget* parent);

    QString m_uiDirectory;
    QJsonObject m_extendWidgets;
    QHash<QString, QString> m_classByName;
    QHash<QString, QJsonObject> m_viewConfigByName;
    // Canonical paths of the files being loaded, outermost first: a file that appears
    // here again would include itself.
    QStringList m_loading;
    // An include check: the file, its real place, the problem, the values the
    // description gives it.
    struct IncludeCheck
    {
        QString file;
        QString real;
        QString problem;
        QKxFormMacros::Values described;
    };
    // What one outermost load has found, shared with the loaders of its includes and
    // dropped when it ends: the real place of m_uiDirectory, the include checks by
    // include text ('f' + file text, or 'n' + placeholder name), and the bytes of each
    // included file by its real place. A form that includes one panel 288 times stats,
    // resolves, opens and reads it once.
    struct LoadSession
    {
        QString uiDirectoryReal;
        QHash<QString, IncludeCheck> includeChecks;
        QHash<QString, QByteArray> includedBytes;
    };
    std::shared_ptr<LoadSession> m_session;
    // The values of the form being loaded, and its include placeholders by object name.
    QKxFormMacros::Values m_values;
    QHash<QString, QKxFormMacros::Include> m_includes;
    QJsonObject m_describedWidgets;
    // Widgets that took an include's place, with the values they were loaded with.
    QList<QPair<QPointer<QWidget>, QString>> m_included;
    // The loader of the includes of the form this one loads (owned, made on first use).
    QKxUiLoader* m_nested = nullptr;
    // The last form texts read for loading, newest first, with their values and what
    // the reading found: a panel included many times, or a form created again, is not
    // read again. Few and small: at most ProcessedKept, and older ones only while all
    // together stay under ProcessedKeptBytes.
    struct Processed
    {
        QByteArray data;
        QKxFormMacros::Values values;
        std::shared_ptr<const QKxFormMacros::Result> result;
    };
    static constexpr int ProcessedKept = 8;
    static constexpr qint64 ProcessedKeptBytes = 4 * 1024 * 1024;
    std::shared_ptr<const QKxFormMacros::Result> ProcessedForm(const QByteArray& data, const QKxFormMacros::Values& values);
    QList<Processed> m_processed;
};
