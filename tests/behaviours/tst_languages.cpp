// SPDX-License-Identifier: MIT
// The station's language: the product's languages, a switch while forms are open,
// hidden or included, each operator's own language at login, right to left, and the
// log of a missing font.
#include "behaviours/qkxeditpersistence.h"
#include "behaviours/qkxlanguages.h"
#include "composition/qkxuicontainer.h"
#include "host/qkxexeapplication.h"
#include "host/qkxexefilter.h"
#include "users/qkxuserscontrol.h"
#include "users/qkxusersstore.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

namespace {
QStringList g_warnings;
QtMessageHandler g_previous = nullptr;

void captureWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtWarningMsg)
        g_warnings.append(text);
    g_previous(type, context, text);
}

template <typename T>
T* child(QWidget* root, const char* name)
{
    T* found = root->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        qFatal("fixture object %s missing", name);
    return found;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}
} // namespace

class TestLanguages : public QObject
{
    Q_OBJECT
public:
    TestLanguages(QKxExeFilter* filter, QKxApplication* app)
        : m_filter(filter)
        , m_app(app)
    {
    }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void productLanguages();
    void nativeNames_data();
    void nativeNames();
    void switchKeepsValuesAndRetranslates();
    void choiceFromMenuAndCombo();
    void rightToLeft();
    void missingFontLoggedOnce();
    void hostileTranslationFile();
    void operatorLanguageAtLogin();

private:
    // Opens the login dialog and runs script inside it; the dialog ends afterwards
    // unless the script ended it.
    void inLoginDialog(const std::function<void(QDialog*)>& script);

    QKxExeFilter* m_filter;
    QKxApplication* m_app;
    QKxLanguages* m_languages = nullptr;
    QMainWindow* m_main = nullptr;
};

void TestLanguages::initTestCase()
{
    g_previous = qInstallMessageHandler(captureWarnings);
    m_languages = m_app->Languages();
    QVERIFY(m_languages && m_languages->Enabled());
    // No module here: the start stops there, with the users controller and the language
    // wiring in place.
    QVERIFY(!m_filter->OnAppIn(m_app->DllPaths()));
    QVERIFY(m_filter->UsersControl() && m_filter->UsersControl()->Store());
    m_main = qobject_cast<QMainWindow*>(m_app->GetWidget(QStringLiteral("main")));
    QVERIFY(m_main);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main));
}

void TestLanguages::cleanupTestCase()
{
    m_filter->OnAppOut();
    qInstallMessageHandler(g_previous);
}

void TestLanguages::init()
{
    QVERIFY(m_languages->Switch(QStringLiteral("en")));
    g_warnings.clear();
}

// The description's codes, the default first; a bad code and a file outside i18n/ are
// left out with a warning at start (see main).
void TestLanguages::productLanguages()
{
    QCOMPARE(m_languages->Codes(), (QStringList{ "en", "ar", "de", "ja", "zh_CN" }));
    QCOMPARE(m_languages->DefaultLanguage(), QStringLiteral("en"));
    QVERIFY(!m_languages->Switch(QStringLiteral("fr")));
    QVERIFY(!m_languages->Switch(QStringLiteral("german")));
    QCOMPARE(m_languages->Current(), QStringLiteral("en"));

    for (const char* code : { "de", "zh_CN", "en_GB", "sr_Latn_RS" })
        QVERIFY2(QKxLanguages::ValidCode(QString::fromLatin1(code)), code);
    for (const char* code : { "", "german", "DE", "de-DE", "de_de", "xx", "../de", "de_DE.UTF-8" })
        QVERIFY2(!QKxLanguages::ValidCode(QString::fromLatin1(code)), code);
    QCOMPARE(QKxLanguages::TranslationFileName(QStringLiteral("demo_de")), QStringLiteral("demo_de.qm"));
    QVERIFY(QKxLanguages::TranslationFileName(QStringLiteral("../x.qm")).isEmpty());
    QVERIFY(QKxLanguages::TranslationFileName(QStringLiteral("/etc/x.qm")).isEmpty());
}

void TestLanguages::nativeNames_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addRow("English") << "en" << "English";
    QTest::addRow("German") << "de" << "Deutsch";
    QTest::addRow("Chinese, simplified") << "zh_CN" << QString::fromUtf8("简体中文");
    QTest::addRow("Arabic") << "ar" << QString::fromUtf8("العربية");
    QTest::addRow("French, capitalised") << "fr" << QString::fromUtf8("Français");
}

void TestLanguages::nativeNames()
{
    QFETCH(QString, code);
    QFETCH(QString, name);
    QCOMPARE(QKxLanguages::NativeName(code), name);
}

// A switch with the main window open, a dialog open, a form hidden and an included
// form: every text in the new language, and nothing the operator or the shell set at
// run time lost; the remembered edits are not written.
void TestLanguages::switchKeepsValuesAndRetranslates()
{
    auto* dialog = qobject_cast<QDialog*>(m_app->GetWidget(QStringLiteral("dialog")));
    QWidget* hidden = m_app->GetWidget(QStringLiteral("hidden"));
    QVERIFY(dialog && hidden);
    dialog->show();
    hidden->hide();

    auto* edit = child<QLineEdit>(m_main, "edit_value");
    auto* choice = child<QComboBox>(m_main, "combo_choice");
    auto* check = child<QCheckBox>(m_main, "check_option");
    auto* swap = child<QPushButton>(m_main, "button_swap");
    auto* runtime = child<QLabel>(m_main, "label_runtime");
    // Typed over whatever an earlier run left remembered.
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("Value typed"));
    choice->setCurrentIndex(1);
    check->setChecked(true);
    QTest::mouseClick(swap, Qt::LeftButton);
    QCOMPARE(swap->text(), QStringLiteral("Stop"));
    runtime->setText(QStringLiteral("anna"));
    const QRect place = m_main->geometry();
    const QString editsFile = QCoreApplication::applicationDirPath() + QStringLiteral("/ui/uiedit.json");
    m_app->EditPersistence()->OnSaveUiEdit();
    const QByteArray edits = contentOf(editsFile);
    QVERIFY(edits.contains("Value typed"));

    QVERIFY(m_languages->Switch(QStringLiteral("de")));
    QCOMPARE(child<QLabel>(m_main, "label_title")->text(), QStringLiteral("Titel"));
    QCOMPARE(child<QLabel>(m_main, "label_part")->text(), QStringLiteral("Teil"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Dialogfenster"));
    QCOMPARE(child<QLabel>(dialog, "label_dialog")->text(), QStringLiteral("Frage"));
    QCOMPARE(child<QLabel>(hidden, "label_hidden")->text(), QStringLiteral("Verborgen"));
    QCOMPARE(choice->itemText(0), QStringLiteral("Eins"));
    QCOMPARE(edit->placeholderText(), QStringLiteral("Wert eingeben"));
    QCOMPARE(m_main->findChild<QMenu*>(QStringLiteral("kx_global_menu_language"))->title(), QStringLiteral("Sprache"));

    QCOMPARE(edit->text(), QStringLiteral("Value typed"));
    QCOMPARE(choice->currentIndex(), 1);
    QVERIFY(check->isChecked());
    QCOMPARE(swap->text(), QStringLiteral("Stoppen"));
    QCOMPARE(swap->property("kx_prop_string_shilft").toString(), QStringLiteral("Starten"));
    QCOMPARE(runtime->text(), QStringLiteral("anna"));
    QCOMPARE(m_main->geometry(), place);
    QVERIFY(dialog->isVisible());
    QVERIFY(hidden->isHidden());
    m_app->EditPersistence()->OnSaveUiEdit();
    QCOMPARE(contentOf(editsFile), edits);

    // Qt's own texts follow when the system has Qt's translation of the language.
    const QString qtTranslations =
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
        QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
    if (QFile::exists(qtTranslations + QStringLiteral("/qtbase_de.qm")))
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));

    // And back: the caption is still the swapped one, in the old language again.
    QVERIFY(m_languages->Switch(QStringLiteral("en")));
    QCOMPARE(child<QLabel>(m_main, "label_title")->text(), QStringLiteral("Title"));
    QCOMPARE(swap->text(), QStringLiteral("Stop"));
    QCOMPARE(edit->text(), QStringLiteral("Value typed"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    m_app->EditPersistence()->OnSaveUiEdit();
    QCOMPARE(contentOf(editsFile), edits);
    QTest::mouseClick(swap, Qt::LeftButton);
    dialog->hide();
}

// The reserved combo box and menu list the languages under their own names, switch
// when chosen, and follow a switch made elsewhere.
void TestLanguages::choiceFromMenuAndCombo()
{
    auto* combo = child<QComboBox>(m_main, "kx_global_combobox_language");
    auto* menu = child<QMenu>(m_main, "kx_global_menu_language");
    QStringList names;
    for (int i = 0; i < combo->count(); ++i)
        names.append(combo->itemText(i));
    QCOMPARE(names, (QStringList{ "English", QString::fromUtf8("العربية"), "Deutsch", QString::fromUtf8("日本語"),
                                  QString::fromUtf8("简体中文") }));
    QCOMPARE(menu->actions().size(), 5);
    QCOMPARE(menu->actions().at(2)->text(), QStringLiteral("Deutsch"));

    QSignalSpy changes(m_languages, &QKxLanguages::sgLanguageChanged);
    combo->setCurrentIndex(2);
    emit combo->activated(2);
    QCOMPARE(m_languages->Current(), QStringLiteral("de"));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).toString(), QStringLiteral("de"));
    QVERIFY(menu->actions().at(2)->isChecked());

    menu->actions().at(0)->trigger();
    QCOMPARE(m_languages->Current(), QStringLiteral("en"));
    QCOMPARE(combo->currentIndex(), 0);
    QCOMPARE(combo->itemText(2), QStringLiteral("Deutsch"));
    // The same language again changes nothing.
    QVERIFY(m_languages->Switch(QStringLiteral("en")));
    QCOMPARE(changes.count(), 2);
}

void TestLanguages::rightToLeft()
{
    QVERIFY(m_languages->Switch(QStringLiteral("ar")));
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
    QCOMPARE(m_main->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(child<QLabel>(m_main, "label_title")->text(), QString::fromUtf8("عنوان"));
    QVERIFY(m_languages->Switch(QStringLiteral("de")));
    QCOMPARE(m_main->layoutDirection(), Qt::LeftToRight);
}

// Chinese has no file here (a warning) and, on a machine without CJK fonts, no font:
// it stays selectable and the log names the package once.
void TestLanguages::missingFontLoggedOnce()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const bool hasFont = !QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty();
#else
    const bool hasFont = !QFontDatabase().families(QFontDatabase::SimplifiedChinese).isEmpty();
#endif
    QVERIFY(m_languages->Switch(QStringLiteral("zh_CN")));
    QCOMPARE(m_languages->Current(), QStringLiteral("zh_CN"));
    QVERIFY(m_languages->Switch(QStringLiteral("en")));
    QVERIFY(m_languages->Switch(QStringLiteral("zh_CN")));
    const QStringList fonts = g_warnings.filter(QStringLiteral("fonts-noto-cjk"));
    QCOMPARE(fonts.size(), hasFont ? 0 : 1);
    QCOMPARE(g_warnings.filter(QStringLiteral("lang_zh.qm")).size(), 2);
}

// A translation file that is junk, or a FIFO that would block a reader: the switch
// goes on in the forms' own texts, and the log says why.
void TestLanguages::hostileTranslationFile()
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/i18n/lang_ja.qm");
    QFile::remove(path);
    QFile junk(path);
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, '\x5a'));
    junk.close();
    QVERIFY(m_languages->Switch(QStringLiteral("ja")));
    QCOMPARE(child<QLabel>(m_main, "label_title")->text(), QStringLiteral("Title"));
    QCOMPARE(g_warnings.filter(QStringLiteral("lang_ja.qm of ja not used: not a translation file")).size(), 1);

    QVERIFY(m_languages->Switch(QStringLiteral("en")));
    QVERIFY(QFile::remove(path));
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    QVERIFY(m_languages->Switch(QStringLiteral("ja")));
    QFile::remove(path);
    QCOMPARE(g_warnings.filter(QStringLiteral("lang_ja.qm of ja not used: it is not a regular file")).size(), 1);
}

void TestLanguages::inLoginDialog(const std::function<void(QDialog*)>& script)
{
    QKxUsersControl* users = m_filter->UsersControl();
    QTimer::singleShot(0, [this, script] {
        auto* dialog = qobject_cast<QDialog*>(m_app->GetWidget(QStringLiteral("users_manager")));
        script(dialog);
        if (dialog->isVisible())
            dialog->accept();
    });
    users->ShowLoginDialog();
}

// The language an operator chooses in the login dialog is kept for the account, comes
// back at the next login, and a logout returns to the default.
void TestLanguages::operatorLanguageAtLogin()
{
    QKxUsersControl* users = m_filter->UsersControl();
    QVERIFY(users->Store()->SaveUser(QStringLiteral("anna"), QStringLiteral("secret1"), 3));
    auto login = [users](QDialog* dialog, bool chooseGerman) {
        if (chooseGerman) {
            auto* languages = child<QComboBox>(dialog, "kx_global_combobox_language");
            emit languages->activated(languages->findData(QStringLiteral("de")));
            QCOMPARE(child<QPushButton>(dialog, "kx_button_login")->text(), QStringLiteral("Anmelden"));
        }
        child<QComboBox>(dialog, "kx_combobox_user")->setEditText(QStringLiteral("anna"));
        child<QLineEdit>(dialog, "kx_edit_password")->setText(QStringLiteral("secret1"));
        users->HandleButtonClicked(QStringLiteral("kx_button_login"));
    };

    inLoginDialog([&](QDialog* dialog) { login(dialog, true); });
    QCOMPARE(users->CurrentUser(), QStringLiteral("anna"));
    QCOMPARE(m_languages->Current(), QStringLiteral("de"));
    QCOMPARE(m_languages->AccountLanguage(QStringLiteral("anna")), QStringLiteral("de"));
    QVERIFY(contentOf(m_languages->FilePath()).contains("\"anna\": \"de\""));

    inLoginDialog([users](QDialog*) { users->HandleButtonClicked(QStringLiteral("kx_button_login_cancel")); });
    QCOMPARE(users->CurrentUser(), QStringLiteral("nouser"));
    QCOMPARE(m_languages->Current(), QStringLiteral("en"));

    inLoginDialog([&](QDialog* dialog) { login(dialog, false); });
    QCOMPARE(m_languages->Current(), QStringLiteral("de"));
    QCOMPARE(child<QLabel>(m_main, "label_title")->text(), QStringLiteral("Titel"));

    // A choice while logged in is the account's new language.
    QVERIFY(m_languages->Choose(QStringLiteral("ar")));
    QCOMPARE(m_languages->AccountLanguage(QStringLiteral("anna")), QStringLiteral("ar"));
    inLoginDialog([users](QDialog*) { users->HandleButtonClicked(QStringLiteral("kx_button_login_cancel")); });
    QCOMPARE(m_languages->Current(), QStringLiteral("en"));
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QKxExeFilter filter;
    QKxExeApplication app(&filter, argc, argv);
    TestLanguages test(&filter, &app);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_languages.moc"
