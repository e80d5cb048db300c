// SPDX-License-Identifier: MIT
#pragma once

#include "behaviours/regularfile.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <map>

// One finding, with the file name relative to the ui directory.
struct QKxFormsProblem
{
    QString file;
    int line = 0;
    int column = 0;
    bool error = true;
    QString text;
    // The object of the form the finding is about, when it is about one.
    QString object;
};

// Reads an application's ui directory the way the shell does (the description, the
// forms and what they include) and reports what the shell would silently ignore or
// get wrong. Reserved names come from the shell's own table. Files are read only when
// they are regular files of bounded size; nothing is ever loaded or run.
class QKxFormsChecker
{
public:
    static constexpr qint64 MaxFileSize = MaxUiFileSize;

    explicit QKxFormsChecker(const QString& uiDirectory,
                             const QString& applicationName = QStringLiteral("kxshell"));

    // The description and every .ui file of the directory.
    QVector<QKxFormsProblem> CheckAll();
    // With it, CheckAll also lists the forms' texts that a language's file does not
    // translate, as warnings per language.
    void SetTranslations(bool on) { m_translations = on; }
    // One form and the files it includes, as the preview shows them.
    QVector<QKxFormsProblem> CheckForm(const QString& fileName);
    // Whether the form itself can be read as a Qt Designer form at all.
    bool IsValidForm(const QString& fileName);
    // The files a form pulls in (itself first), as paths relative to the ui directory.
    QStringList FormFiles(const QString& fileName);

    // The widget keys a value may name: the description's keys whose file exists and
    // the .ui files of the directory by their base names.
    QStringList FormKeys();
    // The object names of the directory's forms, leaving out one file.
    QStringList ObjectNames(const QString& exceptFile = QString());

    // file:line:column: error|warning: text, the file under the given directory text.
    static QString Format(const QKxFormsProblem& problem, const QString& directory);
    static QByteArray FormatJson(const QKxFormsProblem& problem, const QString& directory);

    // Parameter names that count as given for every form (kxforms preview --macro).
    void SetGivenParameters(const QStringList& names);

    // The known name closest to a misspelt one, or empty when none is near.
    static QString NearestName(const QString& name, const QStringList& candidates, int maxDistance);

private:
    struct Property
    {
        QString name;
        QString type; // the tag of the value: string, bool, number, ...
        QString value;
        int line = 0;
        int column = 0;
    };
    struct Element
    {
        bool action = false;
        QString className;
        QString name;
        int line = 0;
        int column = 0;
        QVector<Property> properties;
    };
    struct Form
    {
        bool read = false;
        bool valid = false;
        QString failure; // why it could not be read or parsed
        int failureLine = 1;
        int failureColumn = 1;
        QVector<Element> elements;
        QHash<QString, QString> promotedBase; // custom class -> the class it extends
        // Every ${NAME} without a default in the form's text, with its place.
        QVector<Property> parameters;
        // Items of a QFormLayout put into a cell another item holds already: Qt's form
        // builder drops them (and does not free them). name: the layout, value: the cell.
        QVector<Property> takenCells;
    };

    const Form& ParsedForm(const QString& fileName);
    void CheckDescription();
    void CheckCameraFile(const QString& fileName, const QString& descriptionFile, int line, int column);
    void CheckFormContent(const QString& fileName);
    void CheckIncludes(const QString& fileName, QStringList& chain, QStringList* files = nullptr);
    void CheckSignature(const QString& fileName, const Element& element);
    void CheckElementNames(const QString& fileName, const Element& element, const Form& form);
    void CheckProperty(const QString& fileName, const Element& element, const Property& property, const Form& form);
    QString ResolvedClass(const QString& className, const Form& form) const;
    bool ClassBuildable(const QString& className, const Form& form) const;
    void CollectNames();
    QString FormFileOfKey(const QString& key) const;
    // The .ui file an include placeholder loads (relative to the ui directory), or
    // empty when it is none or refused (*problem then says why).
    QString IncludedFileOf(const Element& element, QString* problem) const;
    // The parameter names some source gives the form a value for.
    QSet<QString> GivenParameters(const QString& fileName);
    void CollectGivenParameters(const QString& fileName, QSet<QString>& names, QSet<QString>& visited);
    void CheckParameters(const QString& fileName, const Form& form);
    bool UiFileExists(const QString& fileName) const;
    void Add(const QString& file, int line, int column, bool error, const QString& text);

    QString m_directory;
    QString m_descriptionFile;
    QJsonObject m_description;
    std::map<QString, Form> m_forms;
    // Include walk: files on the current chain (true) or finished (false).
    QHash<QString, bool> m_includeState;
    QSet<QString> m_allNames;
    bool m_namesCollected = false;
    QVector<QKxFormsProblem> m_problems;
    QString m_object; // the element being checked
    QStringList m_givenParameters;
    bool m_translations = false;
};
