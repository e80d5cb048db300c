// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include "behaviours/qkxjsonstatefile.h"

class QComboBox;
class QMenu;
class QTranslator;
class QWidget;
class QKxWidgetDirectory;

// The languages a product ships (the description's "languages" member) and the one the
// station speaks now. A switch replaces the installed translators (the product's file
// and Qt's own translation of the language), sets the layout direction of the language
// and has every form the shell built retranslate itself at once; what the operator
// typed into edits stays. Combo boxes named kx_global_combobox_language and menus named
// kx_global_menu_language are filled with the languages, each under its own name in its
// own language; choosing one switches. Each account's last choice is kept in
// languages.json in the state directory and comes back at its login; a logout returns
// to the default.
class QKxLanguages : public QObject
{
    Q_OBJECT
public:
    // The largest translation file read.
    static constexpr qint64 MaxTranslationSize = 32 * 1024 * 1024;

    // translationDirectory: the product's i18n directory; stateDirectory: where
    // languages.json lives. Both end in a separator. Without a "languages" member the
    // object does nothing and the station keeps whatever start-up installed.
    QKxLanguages(const QJsonObject& description, const QString& translationDirectory, const QString& stateDirectory,
                 QKxWidgetDirectory* container, QObject* parent = nullptr);
    ~QKxLanguages() override;

    // Whether the description names languages.
    bool Enabled() const { return !m_codes.isEmpty(); }
    // The default first, then the others in the order of their codes.
    QStringList Codes() const { return m_codes; }
    QString DefaultLanguage() const { return m_default; }
    QString Current() const { return m_current; }
    QString FilePath() const { return m_file.Path(); }

    // A language code: "de", "zh_CN", "sr_Latn_RS"; a language Qt knows.
    static bool ValidCode(const QString& code);
    // The language's name in that language ("Deutsch", "中文").
    static QString NativeName(const QString& code);
    // The file name of a "files" entry, or empty when it leaves i18n/ or is no name.
    static QString TranslationFileName(const QString& entry);

    // Switches the station; false for a language the product does not ship.
    bool Switch(const QString& code);
    // The operator's choice: switches, and is remembered for the logged-in account (or
    // for the account that logs in next, when it is made in the login dialog).
    bool Choose(const QString& code);

    // Who is logged in (empty: nobody). A login switches to the account's remembered
    // language, a logout to the default.
    void SetAccount(const QString& account);
    QString AccountLanguage(const QString& account) const;

signals:
    // After a switch, once every form has been retranslated.
    void sgLanguageChanged(const QString& code);

private slots:
    void OnFormCreated(QWidget* form);

private:
    // A text property of a form's object and its value after the last translation: a
    // different value was written at run time (a user name, a module's text, a swapped
    // caption) and stays through a switch.
    struct TrackedText
    {
        QPointer<QObject> object;
        QByteArray property;
        QString translated;
    };
    // A caption that trades places with its kx_prop_string_shilft on a click: swapped
    // before a switch, it is swapped after it, in the new language.
    struct TrackedCaption
    {
        QPointer<QObject> object;
        QString text;
        QString other;
    };
    struct Translation
    {
        QTranslator* translator;
        QByteArray data;
    };

    void Track(QObject* object);
    void InstallTranslators(const QString& code);
    void RemoveTranslators();
    void CheckFont(const QString& code);
    void Remember(const QString& account, const QString& code);
    void FillCombo(QComboBox* combo);
    void FillMenu(QMenu* menu);
    void ShowCurrent();

    QString m_translationDirectory;
    QString m_default;
    QMap<QString, QString> m_files;
    QStringList m_codes;
    QString m_current;
    QList<Translation> m_translations;
    QList<TrackedText> m_tracked;
    QList<TrackedCaption> m_captions;
    QKxJsonStateFile m_file;
    QJsonObject m_accounts;
    QString m_account;
    QString m_pending;
    QSet<QString> m_fontsReported;
    QList<QPointer<QComboBox>> m_combos;
    QList<QPointer<QMenu>> m_menus;
    QPointer<QKxWidgetDirectory> m_container;
};
