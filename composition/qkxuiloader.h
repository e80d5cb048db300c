// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUiLoader>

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

private:
    QString FilePathFor(const QString& name) const;
    QWidget* LoadFile(const QString& path, QWidget* parent);

    QString m_uiDirectory;
    QJsonObject m_extendWidgets;
    QHash<QString, QString> m_classByName;
    QHash<QString, QJsonObject> m_viewConfigByName;
    // Canonical paths of the files being loaded, outermost first: a file that appears
    // here again would include itself.
    QStringList m_loading;
};
