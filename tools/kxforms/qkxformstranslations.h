// SPDX-License-Identifier: MIT
#pragma once

#include "qkxformschecker.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

// The languages a product ships, as kxforms check sees them: the description's
// "languages" member (well-formed codes, translation files present and readable in
// i18n/ beside the ui directory; in a source tree the .ts file of the same name stands
// for a .qm file lrelease has not made yet), and on request the forms' texts that a language's file
// does not translate. Translation files are read as data, bounded in size.
class QKxFormsTranslations
{
public:
    // A finding about the description, at a path of members inside it.
    struct Finding
    {
        QStringList path;
        bool error = true;
        QString text;
    };

    QKxFormsTranslations(const QString& uiDirectory, const QJsonObject& description);

    QVector<Finding> CheckLanguages() const;
    // One warning per text of the forms (files relative to the ui directory) and per
    // language whose file does not translate it, in the context of the form's class.
    QVector<QKxFormsProblem> Untranslated(const QStringList& formFiles) const;

private:
    class Catalogue;
    QString TranslationDirectory() const;

    QString m_directory;
    QJsonObject m_description;
};
