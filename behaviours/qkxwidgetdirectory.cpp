// SPDX-License-Identifier: MIT
#include "behaviours/qkxwidgetdirectory.h"

#include <QObject>
#include <QWidget>

QKxWidgetDirectory::QKxWidgetDirectory(QObject* parent)
    : QObject(parent)
{
}

QKxWidgetDirectory::~QKxWidgetDirectory() = default;

// Default for a directory that cannot open forms with parameters: null for every key and file, the
// same answer a caller gets when the file cannot be loaded.
QWidget* QKxWidgetDirectory::OpenFormInstance(const QString&, const QString&, const QMap<QString, QString>&)
{
    return nullptr;
}

// The default ignores the opener, so a form with parameters is never given an opener's values and
// the keyed form of GetWidget comes back.
QWidget* QKxWidgetDirectory::OpenFormFrom(const QString& key, QObject*)
{
    return GetWidget(key);
}

QList<QObject*> QKxWidgetDirectory::FindObjects(const QString& name, QObject* root) const
{
    // Without a root the lookup goes to the pure virtual overload over every keyed form.
    if (!root)
        return FindObjects(name);
    QList<QObject*> result = root->findChildren<QObject*>(name);
    // The root is appended after its descendants, so it is always last in the list.
    if (root->objectName() == name)
        result.append(root);
    return result;
}

QList<QWidget*> QKxWidgetDirectory::FindWidgets(const QString& name, QObject* root) const
{
    if (!root)
        return FindWidgets(name);
    QList<QWidget*> result = root->findChildren<QWidget*>(name);
    // Only a widget root can be added, which the isWidgetType check makes sure of before the
    // static_cast; a non-widget root of that name is left out.
    if (root->isWidgetType() && root->objectName() == name)
        result.append(static_cast<QWidget*>(root));
    return result;
}

QList<QWidget*> QKxWidgetDirectory::FindWidgets(const QRegExp& pattern, QObject* root) const
{
    if (!root)
        return FindWidgets(pattern);
    QList<QWidget*> result = FindChildWidgets(root, pattern);
    if (root->isWidgetType() && pattern.indexIn(root->objectName()) >= 0)
        result.append(static_cast<QWidget*>(root));
    return result;
}

QList<QWidget*> QKxWidgetDirectory::FindChildWidgets(const QObject* root, const QRegExp& pattern)
{
    QList<QWidget*> result;
    if (!root)
        return result;
    // An empty pattern matches every name: the level gating walks all widgets this
    // way, so skip the matching engine for it.
    if (pattern.isEmpty())
        return root->findChildren<QWidget*>();
    for (QWidget* child : root->findChildren<QWidget*>()) {
        // indexIn finds a match anywhere in the name: pattern "lvl" takes both "lvlSpin" and
        // "spinlvl".
        if (pattern.indexIn(child->objectName()) >= 0)
            result.append(child);
    }
    return result;
}
