// SPDX-License-Identifier: MIT
#include "behaviours/qkxlanguages.h"

#include "behaviours/qkxreservednames.h"
#include "behaviours/qkxwidgetdirectory.h"
#include "behaviours/regularfile.h"
#include "behaviours/statefile.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QJsonDocument>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTextEdit>
#include <QTranslator>
#include <QAbstractSpinBox>
#include <QMetaProperty>

#include <algorithm>

#include <vector>

namespace {

// Manages the station's selectable languages. It reads the codes and translation file names from
// the description, installs the product's and Qt's translators, switches language at run time and
// remembers each account's choice in a JSON state file. The constructor fixes the code list with
// the default first, loads the saved accounts and installs the default. Each form the widget
// directory reports is scanned: its translatable text properties and swappable captions are
// tracked, and its language combo boxes and menus are filled and connected once. Switch
// retranslates through QEvent::LanguageChange but keeps edit texts, texts set by code, and swapped
// captions as they were.
const QLatin1String kCombo(kxname::kx_global_combobox_language);
const QLatin1String kMenu(kxname::kx_global_menu_language);
const QLatin1String kAccounts("accounts");
// Set on a combo box or menu once it is connected, so that it is connected only once.
const char* const kHookedMark = "_kx_language_hooked";
// The longest account id and the most accounts kept in the file: a hostile file cannot
// make the shell carry more.
constexpr int kMaxAccountLength = 256;
constexpr int kMaxAccounts = 10000;

// One row of languagefonts.table: a script, the writing system whose fonts serve it, and the
// package named in the warning when no such font is installed.
struct LanguageFont
{
    QLocale::Script script;
    QFontDatabase::WritingSystem writingSystem;
    const char* package;
};

const LanguageFont kLanguageFonts[] = {
#define KX_LANGUAGE_FONT(script, writingSystem, package) { QLocale::script, QFontDatabase::writingSystem, package },
#include "behaviours/languagefonts.table"
#undef KX_LANGUAGE_FONT
};

QString qtTranslationsDirectory()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
}

// True when at least one installed font family supports the writing system.
bool hasFontFor(QFontDatabase::WritingSystem writingSystem)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return !QFontDatabase::families(writingSystem).isEmpty();
#else
    return !QFontDatabase().families(writingSystem).isEmpty();
#endif
}

// A text of the operator's that a retranslation must not replace: the text of an edit
// (a form's default value is translatable like any other text), kept with the edit's
// signals blocked so that nothing (the edit persistence, the module) hears of it.
class KeptText
{
public:
    // The members are set in declaration order, so the text is read before signals are blocked.
    // m_blocked holds the earlier blocking state, so Restore puts that state back instead of
    // simply unblocking.
    explicit KeptText(QWidget* widget)
        : m_widget(widget)
        , m_text(Text(widget))
        , m_blocked(widget->blockSignals(true))
    {
    }
    void Restore()
    {
        // A widget deleted during the switch is skipped, because the QPointer is then null.
        if (!m_widget)
            return;
        // The text is written back only when the retranslation changed it. A rich text edit is
        // compared and restored as HTML, which keeps its formatting too.
        if (Text(m_widget) != m_text) {
            if (auto* edit = qobject_cast<QLineEdit*>(m_widget))
                edit->setText(m_text);
            else if (auto* plain = qobject_cast<QPlainTextEdit*>(m_widget))
                plain->setPlainText(m_text);
            else if (auto* rich = qobject_cast<QTextEdit*>(m_widget))
                rich->setHtml(m_text);
        }
        m_widget->blockSignals(m_blocked);
    }

    static bool Applies(const QWidget* widget)
    {
        // The edit inside a combo box or spin box shows its owner's value, which the
        // owner puts back itself.
        if (!widget)
            return false;
        const QWidget* owner = widget->parentWidget();
        if (qobject_cast<const QComboBox*>(owner) || qobject_cast<const QAbstractSpinBox*>(owner))
            return false;
        return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget)
            || qobject_cast<const QTextEdit*>(widget);
    }

private:
    static QString Text(const QWidget* widget)
    {
        if (auto* edit = qobject_cast<const QLineEdit*>(widget))
            return edit->text();
        if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
            return plain->toPlainText();
        if (auto* rich = qobject_cast<const QTextEdit*>(widget))
            return rich->toHtml();
        return QString();
    }

    QPointer<QWidget> m_widget;
    QString m_text;
    bool m_blocked;
};

// The text properties a form's translation sets.
const char* const kTextProperties[] = { "text", "title", "windowTitle", "toolTip", "statusTip", "whatsThis",
                                        "placeholderText" };

} // namespace

// Without a languages member the constructor returns before any translator is installed or the
// directory is connected, so m_codes stays empty.
QKxLanguages::QKxLanguages(const QJsonObject& description, const QString& translationDirectory,
                           const QString& stateDirectory, QKxWidgetDirectory* container, QObject* parent)
    : QObject(parent)
    , m_translationDirectory(translationDirectory)
    , m_file(stateDirectory + QLatin1String(statefile::LanguagesName))
    , m_container(container)
{
    const QJsonValue member = description.value(QLatin1String(kxname::languages));
    if (member.isUndefined())
        return;
    // A non-object value goes on as an empty object, so no files are listed, the default falls
    // back to "en" and m_codes becomes just ["en"].
    const QJsonObject languages = member.toObject();
    if (!member.isObject())
        qWarning() << "\"languages\" is not an object: the station keeps one language";

    const QJsonObject files = languages.value(QLatin1String(kxname::files)).toObject();
    for (auto it = files.begin(); it != files.end(); ++it) {
        // Each entry must be a bare name: "de": "app_de" gives app_de.qm, while "../x" is dropped.
        const QString file = TranslationFileName(it.value().toString());
        if (!ValidCode(it.key()))
            qWarning().noquote() << "Language" << it.key() << "left out: not a language code";
        else if (file.isEmpty())
            qWarning().noquote() << "Language" << it.key() << "left out: its file must be a name in i18n/";
        else
            m_files.insert(it.key(), file);
    }
    m_default = languages.value(QLatin1String(kxname::default_member)).toString(QStringLiteral("en"));
    if (!ValidCode(m_default)) {
        qWarning().noquote() << "Default language" << m_default << "is not a language code: English instead";
        m_default = QStringLiteral("en");
    }
    // The default always comes first, and the other codes follow in the order m_files.keys()
    // gives. A default without a product file is still listed and uses only Qt's own translation.
    m_codes.append(m_default);
    for (const QString& code : m_files.keys()) {
        if (code != m_default)
            m_codes.append(code);
    }

    // A missing or unusable file gives an empty object, so no account has a saved language.
    m_accounts = m_file.Load().value(kAccounts).toObject();

    InstallTranslators(m_default);
    m_current = m_default;
    QGuiApplication::setLayoutDirection(QLocale(m_default).textDirection());
    CheckFont(m_default);

    // Forms arrive through the directory's sgnRestoreEdit signal and are scanned there.
    if (m_container)
        connect(m_container, &QKxWidgetDirectory::sgnRestoreEdit, this, &QKxLanguages::OnFormCreated);
}

QKxLanguages::~QKxLanguages()
{
    RemoveTranslators();
}

// The pattern takes a lower-case language, an optional title-case script, and an optional
// upper-case country or three-digit region, such as "zh_Hant_TW" or "es_419". A code that fits the
// pattern but that QLocale maps to the C language is still refused.
bool QKxLanguages::ValidCode(const QString& code)
{
    static const QRegularExpression form(
        QStringLiteral("^[a-z]{2,3}(_[A-Z][a-z]{3})?(_([A-Z]{2}|[0-9]{3}))?$"));
    return form.match(code).hasMatch() && QLocale(code).language() != QLocale::C;
}

QString QKxLanguages::NativeName(const QString& code)
{
    const QLocale locale(code);
    QString name = locale.nativeLanguageName();
    // Without a country the language's own name, not that of its main country's variant.
    if (!code.contains(QLatin1Char('_')) && locale.language() == QLocale::English)
        name = QStringLiteral("English");
    if (name.isEmpty())
        return code;
    // The first letter is upper-cased by the locale's own rules. A locale without a native name
    // falls back to the bare code.
    return locale.toUpper(name.left(1)) + name.mid(1);
}

// Refuses any entry that could leave the translation directory: separators, drive colons, "." and
// "..". An empty result means the entry was refused. The .qm suffix is added when absent, so "fr"
// and "fr.qm" name the same file.
QString QKxLanguages::TranslationFileName(const QString& entry)
{
    if (entry.isEmpty() || entry.contains(QLatin1Char('/')) || entry.contains(QLatin1Char('\\'))
        || entry.contains(QLatin1Char(':')) || entry == QLatin1String(".") || entry == QLatin1String(".."))
        return QString();
    return entry.endsWith(QLatin1String(".qm")) ? entry : entry + QStringLiteral(".qm");
}

QString QKxLanguages::AccountLanguage(const QString& account) const
{
    const QString code = m_accounts.value(account).toString();
    // A saved code that the description no longer lists gives an empty result, so that account
    // keeps the current language.
    return m_codes.contains(code) ? code : QString();
}

// The product's file of the language (none for the forms' own language) and Qt's own
// translation of it, from the system's Qt translations when they are installed.
void QKxLanguages::InstallTranslators(const QString& code)
{
    // A code without a product file skips straight to Qt's own translation.
    const QString fileName = m_files.value(code);
    if (!fileName.isEmpty()) {
        const QString path = m_translationDirectory + fileName;
        QFile file(path);
        QString problem;
        QByteArray data;
        // The file is read only through OpenRegularFile, capped at MaxTranslationSize. When it is
        // refused, data stays empty and problem says why.
        if (OpenRegularFile(file, QIODevice::ReadOnly, &problem, MaxTranslationSize))
            data = file.readAll();
        auto* translator = new QTranslator(this);
        if (!data.isEmpty()
            && translator->load(reinterpret_cast<const uchar*>(data.constData()), int(data.size()))) {
            // The bytes are kept beside the translator because QTranslator::load from memory does
            // not copy its buffer. The data must outlive the translator.
            m_translations.append({ translator, data });
            QCoreApplication::installTranslator(translator);
        } else {
            delete translator;
            qWarning().noquote() << "Translation" << QDir::toNativeSeparators(path) << "of" << code
                                 << "not used:" << (problem.isEmpty() ? QStringLiteral("not a translation file") : QStringLiteral("it ") + problem);
        }
    }
    auto* qt = new QTranslator(this);
    // For code "de" this looks for qtbase_de.qm in Qt's translations directory. A missing file is
    // dropped without a warning.
    if (qt->load(QLocale(code), QStringLiteral("qtbase"), QStringLiteral("_"), qtTranslationsDirectory())) {
        m_translations.append({ qt, QByteArray() });
        QCoreApplication::installTranslator(qt);
    } else {
        delete qt;
    }
}

void QKxLanguages::RemoveTranslators()
{
    for (const Translation& translation : m_translations) {
        QCoreApplication::removeTranslator(translation.translator);
        delete translation.translator;
    }
    // The kept buffers are released only here, after every translator that read them has been
    // removed and deleted.
    m_translations.clear();
}

// A language stays selectable without a font for its script; the log says once which
// package brings one.
void QKxLanguages::CheckFont(const QString& code)
{
    // A code is recorded only when a font is missing, so each missing font is logged once per
    // code, and a code whose font was present is checked again next time.
    if (m_fontsReported.contains(code))
        return;
    const QLocale locale(code);
    // Only the first row for the locale's script decides. A script with no row in the table passes
    // without a check.
    for (const LanguageFont& row : kLanguageFonts) {
        if (row.script != locale.script())
            continue;
        if (!hasFontFor(row.writingSystem)) {
            m_fontsReported.insert(code);
            qWarning().noquote() << "No font for the" << QLocale::scriptToString(row.script) << "script of"
                                 << code << "is installed: install the package" << row.package;
        }
        return;
    }
}

bool QKxLanguages::Switch(const QString& code)
{
    // An unknown code is refused, and the warning is logged only when Enabled() holds.
    if (!m_codes.contains(code)) {
        if (Enabled())
            qWarning().noquote() << "Language" << code << "is not one of the product's:" << m_codes.join(QStringLiteral(", "));
        return false;
    }
    if (code == m_current)
        return true;

    // Entries whose object is gone are dropped first, so the indexes of written and before line up
    // with m_tracked.
    m_tracked.erase(std::remove_if(m_tracked.begin(), m_tracked.end(),
                                   [](const TrackedText& text) { return !text.object; }),
                    m_tracked.end());
    QVector<bool> written(m_tracked.size());
    QStringList before;
    before.reserve(m_tracked.size());
    for (int i = 0; i < m_tracked.size(); ++i) {
        before.append(m_tracked.at(i).object->property(m_tracked.at(i).property).toString());
        // A text that differs from its last translation was set by code after it. For example, a
        // label translated as "Start" but now showing "Running" is marked written and keeps
        // "Running" after the switch.
        written[i] = before.at(i) != m_tracked.at(i).translated;
    }
    m_captions.erase(std::remove_if(m_captions.begin(), m_captions.end(),
                                    [](const TrackedCaption& caption) { return !caption.object; }),
                     m_captions.end());
    QVector<bool> swapped(m_captions.size());
    for (int i = 0; i < m_captions.size(); ++i) {
        const TrackedCaption& caption = m_captions.at(i);
        // A caption counts as swapped when text and kx_prop_string_shilft hold each other's
        // recorded values.
        swapped[i] = caption.object->property("text").toString() == caption.other
            && caption.object->property(kxname::kx_prop_string_shilft).toString() == caption.text;
    }
    // Edit texts are captured, with their signals blocked, before the translators change. Each
    // form and each descendant widget is checked.
    std::vector<KeptText> kept;
    if (m_container) {
        for (QWidget* form : m_container->AllWidgets()) {
            if (KeptText::Applies(form))
                kept.emplace_back(form);
            for (QWidget* widget : form->findChildren<QWidget*>()) {
                if (KeptText::Applies(widget))
                    kept.emplace_back(widget);
            }
        }
    }

    // The old translators go before the new ones are installed, so only one language's
    // translations are active during retranslation.
    RemoveTranslators();
    InstallTranslators(code);
    m_current = code;
    QGuiApplication::setLayoutDirection(QLocale(code).textDirection());
    // Every top-level widget, shown or hidden, has been sent the change: it reaches the
    // forms' widgets (and the module's among them) now, not on the next pass of the loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    // Backwards: an edit met twice (a form the module put inside another) gets its own
    // blocking state back last.
    for (auto text = kept.rbegin(); text != kept.rend(); ++text)
        text->Restore();
    for (int i = 0; i < m_tracked.size(); ++i) {
        TrackedText& text = m_tracked[i];
        if (!text.object)
            continue;
        // The new translation becomes the base for the next switch, even when the text set by code
        // is then written back over it.
        text.translated = text.object->property(text.property).toString();
        if (written.at(i) && text.translated != before.at(i))
            text.object->setProperty(text.property, before.at(i));
    }
    for (int i = 0; i < m_captions.size(); ++i) {
        TrackedCaption& caption = m_captions[i];
        if (!caption.object)
            continue;
        // The retranslated pair is recorded unswapped, then swapped again if it was swapped
        // before, so the operator sees the same side in the new language.
        caption.text = caption.object->property("text").toString();
        caption.other = caption.object->property(kxname::kx_prop_string_shilft).toString();
        if (swapped.at(i)) {
            caption.object->setProperty("text", caption.other);
            caption.object->setProperty(kxname::kx_prop_string_shilft, caption.text);
        }
    }

    CheckFont(code);
    ShowCurrent();
    emit sgLanguageChanged(code);
    return true;
}

// Remembers the code for the current account. While no account is set, the code waits in m_pending
// until SetAccount names one.
bool QKxLanguages::Choose(const QString& code)
{
    if (!Switch(code))
        return false;
    if (m_account.isEmpty())
        m_pending = code;
    else
        Remember(m_account, code);
    return true;
}

// An empty account drops any pending choice and returns to the default language. A new account
// first adopts a pending choice as its own; otherwise it switches to its saved language, if any.
void QKxLanguages::SetAccount(const QString& account)
{
    m_account = account;
    if (!Enabled())
        return;
    if (account.isEmpty()) {
        m_pending.clear();
        Switch(m_default);
        return;
    }
    if (!m_pending.isEmpty()) {
        Remember(account, m_pending);
        m_pending.clear();
        return;
    }
    const QString saved = AccountLanguage(account);
    if (!saved.isEmpty())
        Switch(saved);
}

void QKxLanguages::Remember(const QString& account, const QString& code)
{
    // Over-long account names and unchanged values are skipped, so the file is written only on a
    // real change: choosing "de" again for an account already on "de" writes nothing.
    if (account.size() > kMaxAccountLength || m_accounts.value(account).toString() == code)
        return;
    // A new account beyond kMaxAccounts is not kept, but existing accounts can still change their
    // language.
    if (!m_accounts.contains(account) && m_accounts.size() >= kMaxAccounts) {
        qWarning() << "Languages of more than" << kMaxAccounts << "accounts are not kept";
        return;
    }
    m_accounts.insert(account, code);
    QJsonObject file;
    file.insert(kAccounts, m_accounts);
    // The whole accounts object is rewritten on each change, under the "accounts" member.
    m_file.Save(QJsonDocument(file).toJson(QJsonDocument::Indented));
}

// Records an object's writable, string-valued text properties with their current values as the
// translated base. It also records a caption pair when the object carries kx_prop_string_shilft.
void QKxLanguages::Track(QObject* object)
{
    const QVariant other = object->property(kxname::kx_prop_string_shilft);
    // Any valid shilft property, even an empty one, makes the object a caption pair, and its text
    // is then followed only through m_captions.
    const bool caption = other.isValid();
    if (caption)
        m_captions.append({ object, object->property("text").toString(), other.toString() });
    const QMetaObject* meta = object->metaObject();
    for (const char* name : kTextProperties) {
        const int index = meta->indexOfProperty(name);
        if (index < 0 || !meta->property(index).isWritable())
            continue;
        // An edit's text is the operator's value: it is kept apart, always.
        if ((caption || KeptText::Applies(qobject_cast<QWidget*>(object))) && qstrcmp(name, "text") == 0)
            continue;
        const QVariant value = meta->property(index).read(object);
        // Only QString values are tracked; a listed property of another type is skipped.
        if (value.userType() == QMetaType::QString)
            m_tracked.append({ object, QByteArray(name), value.toString() });
    }
}

void QKxLanguages::OnFormCreated(QWidget* form)
{
    // Forms are tracked and hooked only while Enabled() holds.
    if (!form || !Enabled())
        return;
    Track(form);
    // Every descendant object is tracked, not only widgets, so the texts of actions are kept too.
    for (QObject* object : form->findChildren<QObject*>())
        Track(object);
    QList<QComboBox*> combos = form->findChildren<QComboBox*>(kCombo);
    // The form itself may be the language combo box.
    if (auto* combo = qobject_cast<QComboBox*>(form); combo && combo->objectName() == kCombo)
        combos.append(combo);
    for (QComboBox* combo : combos) {
        // The mark stops a form that is seen again from connecting a second handler.
        if (combo->property(kHookedMark).toBool())
            continue;
        combo->setProperty(kHookedMark, true);
        // Entries for deleted combo boxes are pruned before the new one is added.
        m_combos.removeAll(QPointer<QComboBox>());
        m_combos.append(combo);
        FillCombo(combo);
        QPointer<QComboBox> guarded = combo;
        // The guard covers a combo box deleted before the call. Qt emits activated only for the
        // operator's choice, not for setCurrentIndex, so filling and ShowCurrent never trigger
        // Choose.
        connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this, guarded](int index) {
            if (guarded)
                Choose(guarded->itemData(index).toString());
        });
    }
    for (QMenu* menu : form->findChildren<QMenu*>(kMenu)) {
        if (menu->property(kHookedMark).toBool())
            continue;
        menu->setProperty(kHookedMark, true);
        m_menus.removeAll(QPointer<QMenu>());
        m_menus.append(menu);
        FillMenu(menu);
    }
}

void QKxLanguages::FillCombo(QComboBox* combo)
{
    // Signals are blocked while the items are rebuilt, so clear and setCurrentIndex reach no
    // listener. A current code missing from the list gives index -1, which means no selection.
    const QSignalBlocker blocker(combo);
    combo->clear();
    for (const QString& code : m_codes)
        combo->addItem(NativeName(code), code);
    combo->setCurrentIndex(combo->findData(m_current));
}

void QKxLanguages::FillMenu(QMenu* menu)
{
    menu->clear();
    // The group is parented to the menu and makes the checks mutually exclusive.
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (const QString& code : m_codes) {
        QAction* action = menu->addAction(NativeName(code));
        action->setData(code);
        action->setCheckable(true);
        action->setChecked(code == m_current);
        group->addAction(action);
        // Each action captures its own code, so a later refill does not change what it chooses.
        connect(action, &QAction::triggered, this, [this, code] { Choose(code); });
    }
}

// The combo boxes and menus show the language now spoken.
void QKxLanguages::ShowCurrent()
{
    // Deleted combo boxes and menus are skipped. Signals are blocked so the update does not reach
    // Choose again.
    for (const QPointer<QComboBox>& combo : m_combos) {
        if (!combo)
            continue;
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(combo->findData(m_current));
    }
    for (const QPointer<QMenu>& menu : m_menus) {
        if (!menu)
            continue;
        for (QAction* action : menu->actions())
            action->setChecked(action->data().toString() == m_current);
    }
}
