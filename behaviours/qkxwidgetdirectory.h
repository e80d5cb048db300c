// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QRegExp>
#include <QString>

class QWidget;

// Where the behaviours look widgets up: the keyed forms, the main widget, the object
// names under them and the application description. The UI container implements it;
// the filter, the value bindings, edit persistence and the users controller are handed
// it once and know nothing else of the container or the host.
class QKxWidgetDirectory : public QObject
{
    Q_OBJECT
public:
    explicit QKxWidgetDirectory(QObject* parent = nullptr);
    ~QKxWidgetDirectory() override;

    // The form of a widget key, loaded on first use; null when the key is unknown.
    virtual QWidget* GetWidget(const QString& key) = 0;
    // Closes a form (deleted when it is not the main widget); false for anything else.
    virtual bool CloseWidget(QObject* widget) = 0;
    // Drops the form of a key (deleted later); false when the key has none.
    virtual bool RemoveWidget(const QString& key) = 0;
    // Installs the shell's filter on object and every object under it.
    virtual void InstallFilter(QObject* object) = 0;
    virtual QWidget* MainWidget() const = 0;
    virtual QJsonObject Description() const = 0;
    // Every keyed form alive.
    virtual QList<QWidget*> AllWidgets() const = 0;

    // Opens uiFile (a file of the ui directory) as a form of its own under key, with
    // the values of its parameters; the form alive under key when there is one. Null
    // when the file cannot be loaded or the key is empty.
    virtual QWidget* OpenFormInstance(const QString& key, const QString& uiFile, const QMap<QString, QString>& values);
    // The form of key as opener asks for it: a form with parameters opened from inside
    // a form with values gets those values, as a form of its own. GetWidget otherwise.
    virtual QWidget* OpenFormFrom(const QString& key, QObject* opener);

    // Lookups by object name over every keyed form.
    virtual QList<QObject*> FindObjects(const QString& name) const = 0;
    virtual QList<QWidget*> FindWidgets(const QString& name) const = 0;
    virtual QList<QWidget*> FindWidgets(const QRegExp& pattern) const = 0;

    // The same under root (the root itself last); over every keyed form without one.
    QList<QObject*> FindObjects(const QString& name, QObject* root) const;
    QList<QWidget*> FindWidgets(const QString& name, QObject* root) const;
    QList<QWidget*> FindWidgets(const QRegExp& pattern, QObject* root) const;

    // The filter saw a widget join (joined) or leave (null) a filtered object of a form:
    // look-ups by name must not trust what they knew of the forms' trees.
    virtual void WidgetTreeChanged(QWidget* joined) { Q_UNUSED(joined) }

    // Descendant widgets of root (recursive, findChildren order) whose object name
    // contains a match of pattern.
    static QList<QWidget*> FindChildWidgets(const QObject* root, const QRegExp& pattern);

signals:
    // A form was just created, its filter installed: its remembered values and its
    // level gate apply now.
    void sgnRestoreEdit(QWidget* widget);
};
