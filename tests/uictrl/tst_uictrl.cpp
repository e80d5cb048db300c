// SPDX-License-Identifier: MIT
// Edit persistence (uiedit.json) and level gating over forms of a real container.
#include "behaviours/qkxeditpersistence.h"
#include "behaviours/qkxlevelgate.h"
#include "behaviours/jsonfile.h"
#include "composition/qkxuicontainer.h"
#include "../composition/uifixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QCheckBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimeEdit>
#include <QtTest>

// Each test gets a fresh scratch directory from init() holding edits.ui and other.ui. A Run builds
// the real container, edit persistence and level gate on that directory, so each Run is one run of
// the shell. saved() then reads back what persistence wrote to uiedit.json.
class TestUiCtrl : public QObject
{
    Q_OBJECT
private slots:
    // Runs before every test, so each test starts with the same two forms and no uiedit.json.
    void init();
    // Resetting the pointer deletes the temporary directory, so no uiedit.json is left for the
    // next test.
    void cleanup();
    void roundTrip_data();
    void roundTrip();
    void wrongTypesGiveDefaults();
    void fileIsQtSerialisation_data();
    void fileIsQtSerialisation();
    void unopenedFormsAreKept();
    void closedFormKeepsLastSavedValue();
    void unchangedContentIsNotRewritten();
    void restoreUsesLastSavedValues();
    void timerSavesPeriodically();
    void levelGating();

private:
    // One run of the shell: a container and its edit persistence on the scratch dir.
    struct Run
    {
        // Members are built in declaration order, so container exists before edits and gate are
        // handed its address.
        explicit Run(const QString& dir)
            : container(dir, nullptr)
            , edits(dir, &container)
            , gate(&container, nullptr)
        {
        }
        // The body runs before any member is destroyed, so every widget AllWidgets lists is
        // deleted while edits and gate still exist.
        ~Run()
        {
            for (QWidget* w : container.AllWidgets())
                delete w;
        }
        QKxUiContainer container;
        QKxEditPersistence edits;
        QKxLevelGate gate;
    };
    // uiedit.json lies directly in the scratch directory that each Run is given.
    QString editFile() const { return m_dir->filePath("uiedit.json"); }
    // Used after a Run has saved, or after its scope ends, to inspect the member for a form's root
    // object name.
    QJsonObject saved() const { return ReadJsonFile(editFile()); }
    QScopedPointer<QTemporaryDir> m_dir;
};

namespace {
// Builds a dynamic property (stdset="0") from an already typed value; for example
// prop("kx_prop_int_user_level", "<number>5</number>") wraps <number>5</number> in a property of
// that name.
QString prop(const char* name, const QString& typedValue)
{
    return QStringLiteral("<property name=\"%1\" stdset=\"0\">%2</property>").arg(name, typedValue);
}
// A standard text property, used to give widgets a caption or an initial text in the .ui file.
QString textProp(const QString& text)
{
    return QStringLiteral("<property name=\"text\"><string>%1</string></property>").arg(text);
}
// A leap day with nonzero milliseconds, so the time, date and date-time rows show that day and
// millisecond survive the round trip.
const QDateTime kInstant(QDate(2024, 2, 29), QTime(12, 30, 15, 250));
} // namespace

void TestUiCtrl::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    // Three items, so index 2 is the last one and differs from the default of 0.
    const QString combo = "<item><property name=\"text\"><string>a</string></property></item>"
                          "<item><property name=\"text\"><string>b</string></property></item>"
                          "<item><property name=\"text\"><string>c</string></property></item>";
    // secret is a password field, group holds a child whose name is a single space, and emptybox
    // has no children at all.
    const QString body = uiChild("QComboBox", "combo", combo) + uiChild("QLineEdit", "line")
                         + uiChild("QLineEdit", "secret", "<property name=\"echoMode\"><enum>QLineEdit::Password</enum></property>")
                         + uiChild("QTextEdit", "text") + uiChild("QPlainTextEdit", "plain")
                         + uiChild("QSpinBox", "spin") + uiChild("QTimeEdit", "time")
                         + uiChild("QDateEdit", "date") + uiChild("QDateTimeEdit", "datetime")
                         + uiChild("QDoubleSpinBox", "dspin") + uiChild("QCheckBox", "check")
                         + uiChild("QGroupBox", "group", uiChild("QLineEdit", "inner") + uiChild("QLineEdit", " "))
                         + uiChild("QWidget", "emptybox");
    // Tests fetch this form by its file base name "edits", while its saved member is keyed by the
    // root name EditForm.
    QVERIFY(writeUiFile(m_dir->filePath("edits.ui"), "QWidget", "EditForm", body));
    // A second, one-field form, used where a form is not opened or is opened after another has
    // closed.
    QVERIFY(writeUiFile(m_dir->filePath("other.ui"), "QWidget", "OtherForm", uiChild("QLineEdit", "x")));
}

void TestUiCtrl::cleanup()
{
    m_dir.reset();
}

// Each row changes one child of the form, saves, and checks the member written and
// the value a second run puts back.
void TestUiCtrl::roundTrip_data()
{
    // The name of the one child that the row changes.
    QTest::addColumn<QString>("child");
    // Compared with QJsonObject::value, which gives Undefined for a missing key, so Undefined
    // asserts that no member exists.
    QTest::addColumn<QJsonValue>("expected"); // undefined: no member written

    // The index is stored as a JSON number, not as the item text.
    QTest::addRow("QComboBox index") << "combo" << QJsonValue(2);
    QTest::addRow("QLineEdit text") << "line" << QJsonValue("hello");
    // Password text is never written; check() then expects an empty field in the second run.
    QTest::addRow("password line edit not saved") << "secret" << QJsonValue(QJsonValue::Undefined);
    QTest::addRow("QTextEdit plain text") << "text" << QJsonValue("two\nlines");
    QTest::addRow("QPlainTextEdit text") << "plain" << QJsonValue("plain");
    // Not saved, so the second run shows the spin box default of 0, not 42.
    QTest::addRow("QSpinBox not saved") << "spin" << QJsonValue(QJsonValue::Undefined);
    // Stored as a decimal string; 12:30:15.250 gives 45015 s × 1000 + 250 = 45015250.
    QTest::addRow("QTimeEdit msecs of day") << "time" << QJsonValue(QString::number(kInstant.time().msecsSinceStartOfDay()));
    QTest::addRow("QDateEdit julian day") << "date" << QJsonValue(QString::number(kInstant.date().toJulianDay()));
    QTest::addRow("QDateTimeEdit epoch msecs") << "datetime" << QJsonValue(QString::number(kInstant.toMSecsSinceEpoch()));
    // A double spin box is not stored as a value but as a container of its children, so only its
    // inner line edit's text appears.
    QTest::addRow("QDoubleSpinBox as container") << "dspin" << QJsonValue(QJsonObject{{"qt_spinbox_lineedit", "3.25"}});
    QTest::addRow("QCheckBox not saved") << "check" << QJsonValue(QJsonValue::Undefined);
    // Only inner is written; the child named " " is left out although its text was set.
    QTest::addRow("nested, blank name skipped") << "group" << QJsonValue(QJsonObject{{"inner", "in"}});
    // A container with nothing saved underneath adds no member of its own.
    QTest::addRow("empty container is null") << "emptybox" << QJsonValue(QJsonValue::Undefined);
}

void TestUiCtrl::roundTrip()
{
    QFETCH(QString, child);
    QFETCH(QJsonValue, expected);

    // Casts are not exclusive: QTimeEdit and QDateEdit derive from QDateTimeEdit, so one
    // setDateTime call covers all three rows.
    auto change = [&](QWidget* form) {
        QWidget* w = form->findChild<QWidget*>(child);
        QVERIFY(w);
        if (auto* c = qobject_cast<QComboBox*>(w)) c->setCurrentIndex(2);
        if (auto* l = qobject_cast<QLineEdit*>(w)) l->setText("hello");
        if (auto* t = qobject_cast<QTextEdit*>(w)) t->setPlainText("two\nlines");
        if (auto* p = qobject_cast<QPlainTextEdit*>(w)) p->setPlainText("plain");
        // QDoubleSpinBox does not derive from QSpinBox, so this cast matches only the spin row.
        if (auto* s = qobject_cast<QSpinBox*>(w)) s->setValue(42);
        if (auto* d = qobject_cast<QDateTimeEdit*>(w)) d->setDateTime(kInstant);
        if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) d->setValue(3.25);
        if (auto* c = qobject_cast<QCheckBox*>(w)) c->setChecked(true);
        // The group row sets both children, so the test can show that only the named one comes
        // back.
        if (child == "group") {
            w->findChild<QLineEdit*>("inner")->setText("in");
            w->findChild<QLineEdit*>(" ")->setText("blank");
        }
    };
    // Runs on the second Run's fresh form; each branch checks the value that was restored, or the
    // default where nothing was saved.
    auto check = [&](QWidget* form) {
        QWidget* w = form->findChild<QWidget*>(child);
        if (auto* c = qobject_cast<QComboBox*>(w)) QCOMPARE(c->currentIndex(), 2);
        // One check covers both line rows: the normal field expects "hello" and the password field
        // expects empty.
        if (auto* l = qobject_cast<QLineEdit*>(w))
            QCOMPARE(l->text(), l->echoMode() == QLineEdit::Normal ? QString("hello") : QString());
        if (auto* t = qobject_cast<QTextEdit*>(w)) QCOMPARE(t->toPlainText(), QString("two\nlines"));
        if (auto* p = qobject_cast<QPlainTextEdit*>(w)) QCOMPARE(p->toPlainText(), QString("plain"));
        if (auto* s = qobject_cast<QSpinBox*>(w)) QCOMPARE(s->value(), 0);
        // QTimeEdit is tried first, then QDateEdit, and only then the base class, so each edit
        // compares just the part it saved.
        if (auto* t = qobject_cast<QTimeEdit*>(w)) QCOMPARE(t->time(), kInstant.time());
        else if (auto* d = qobject_cast<QDateEdit*>(w)) QCOMPARE(d->date(), kInstant.date());
        else if (auto* dt = qobject_cast<QDateTimeEdit*>(w)) QCOMPARE(dt->dateTime(), kInstant);
        // Only the inner line edit's text is compared, matching the container member that was
        // saved.
        if (auto* d = qobject_cast<QDoubleSpinBox*>(w)) QCOMPARE(d->findChild<QLineEdit*>()->text(), QString("3.25"));
        if (auto* c = qobject_cast<QCheckBox*>(w)) QVERIFY(!c->isChecked());
        if (child == "group") {
            QCOMPARE(w->findChild<QLineEdit*>("inner")->text(), QString("in"));
            // The blank-named child was not saved, so it comes back empty rather than "blank".
            QCOMPARE(w->findChild<QLineEdit*>(" ")->text(), QString());
        }
    };

    {
        // The inner scope ends this Run before the file is read and before the second Run loads
        // the same directory.
        Run first(m_dir->path());
        QWidget* form = first.container.GetWidget("edits");
        QVERIFY(form);
        change(form);
        first.edits.OnSaveUiEdit();
    }
    // An empty object here would mean the explicit save wrote nothing for the form.
    const QJsonObject formValue = saved().value("EditForm").toObject();
    QVERIFY(!formValue.isEmpty());
    QCOMPARE(formValue.value(child), expected);

    // A new container on the same directory restores from the file written above.
    Run second(m_dir->path());
    QWidget* form = second.container.GetWidget("edits");
    QVERIFY(form);
    check(form);
}

void TestUiCtrl::wrongTypesGiveDefaults()
{
    // Each member has a type that its widget cannot use, and group is not an object.
    QVERIFY(WriteJsonFile(editFile(), QJsonObject{{"EditForm", QJsonObject{
        {"combo", "x"}, {"line", 5}, {"time", "abc"}, {"date", QJsonArray()}, {"datetime", true},
        {"group", "not an object"}}}}));
    // The .ui gives non-default values (index 1, "ui text", 05:00), so the checks below show that
    // a wrong type resets the widget to its type default rather than leaving the .ui value.
    QVERIFY(writeUiFile(m_dir->filePath("edits.ui"), "QWidget", "EditForm",
                        uiChild("QComboBox", "combo", "<item><property name=\"text\"><string>a</string></property></item>"
                                                      "<item><property name=\"text\"><string>b</string></property></item>"
                                                      "<property name=\"currentIndex\"><number>1</number></property>")
                            + uiChild("QLineEdit", "line", textProp("ui text"))
                            + uiChild("QTimeEdit", "time", "<property name=\"time\"><time><hour>5</hour><minute>0</minute><second>0</second></time></property>")
                            + uiChild("QDateEdit", "date") + uiChild("QDateTimeEdit", "datetime")
                            + uiChild("QGroupBox", "group", uiChild("QLineEdit", "inner", textProp("kept")))));
    Run run(m_dir->path());
    QWidget* form = run.container.GetWidget("edits");
    QVERIFY(form);
    QCOMPARE(form->findChild<QComboBox*>("combo")->currentIndex(), 0);
    QCOMPARE(form->findChild<QLineEdit*>("line")->text(), QString());
    QCOMPARE(form->findChild<QTimeEdit*>("time")->time(), QTime(0, 0));
    // Because group's member is not an object, nothing is applied below it, and inner keeps its
    // .ui text.
    QCOMPARE(form->findChild<QLineEdit*>("inner")->text(), QString("kept"));
    // Julian day 0 and instant 0 lie before the edits' minimum; they clamp, not crash.
    QVERIFY(form->findChild<QDateEdit*>("date")->date().isValid());
    QVERIFY(form->findChild<QDateTimeEdit*>("datetime")->dateTime().isValid());
}

// The file is written from the snapshot without building a QJsonObject; its bytes must
// be what QJsonDocument writes for the values SaveWidgetValue gives, escapes and member
// order included, for open, carried and closed forms alike.
void TestUiCtrl::fileIsQtSerialisation_data()
{
    // Each row's text is used as a value, as a key and as a duplicate's value.
    QTest::addColumn<QString>("text");
    QTest::addRow("plain") << QStringLiteral("hello");
    QTest::addRow("empty") << QString();
    QTest::addRow("quotes, backslash, slash") << QStringLiteral("say \"hi\" \\ /");
    // Includes the short escapes, other characters below 0x20 and DEL (0x7f).
    QTest::addRow("control characters") << QStringLiteral("\b\f\n\r\t") + QChar(1) + QChar(0x1f) + QChar(0x7f);
    QTest::addRow("non-ASCII") << QString::fromUtf8("\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80 \xef\xbf\xbf");
    // Unpaired high and low surrogates, which cannot form a valid code point.
    QTest::addRow("lone surrogates") << QString(QChar(0xd800)) + QLatin1Char('x') + QChar(0xdc00) + QChar(0xd83d);
}

void TestUiCtrl::fileIsQtSerialisation()
{
    QFETCH(QString, text);
    // The member of a form not open in this run, with a number, an empty object and an array, must
    // be rewritten byte for byte.
    const QJsonObject carried{{"k", text}, {"n", 3}, {"e", QJsonObject()}, {"a", QJsonArray{1, "x"}}};
    QVERIFY(WriteJsonFile(editFile(), QJsonObject{{"Carried", carried}, {"zz", QJsonValue()}}));
    // dup appears twice, and spin and none add nothing, so the group exercises duplicates next to
    // members that are skipped.
    const QString body = uiChild("QLineEdit", "b_line") + uiChild("QLineEdit", "keyed")
                         + uiChild("QGroupBox", "group", uiChild("QLineEdit", "dup") + uiChild("QLineEdit", "dup")
                                                              + uiChild("QSpinBox", "spin") + uiChild("QWidget", "none"))
                         + uiChild("QTextEdit", "rich") + uiChild("QTimeEdit", "time") + uiChild("QComboBox", "combo");
    QVERIFY(writeUiFile(m_dir->filePath("escapes.ui"), "QWidget", "Escapes", body));
    auto fileBytes = [&] {
        QFile file(editFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    Run run(m_dir->path());
    // A QPointer, so the test can see when the container deletes the form after it is closed.
    QPointer<QWidget> form = run.container.GetWidget("escapes");
    QVERIFY(form);
    form->findChild<QLineEdit*>("b_line")->setText(text);
    // The text as a key too.
    form->findChild<QLineEdit*>("keyed")->setObjectName(text.isEmpty() ? QStringLiteral("a") : text);
    const QList<QLineEdit*> dups = form->findChildren<QLineEdit*>("dup");
    QCOMPARE(dups.size(), 2);
    dups.at(0)->setText("first");
    dups.at(1)->setText(text);
    form->findChild<QTextEdit*>("rich")->setPlainText(text);
    run.edits.OnSaveUiEdit();
    // The static serialiser gives the reference value that the file must contain for this form.
    const QJsonValue escapes = QKxEditPersistence::SaveWidgetValue(form);
    QCOMPARE(escapes.toObject().value("group").toObject().value("dup").toString(), text);
    // QJsonObject keeps its keys sorted, so the expected bytes list Carried, Escapes, then zz, in
    // toJson's indented format.
    QCOMPARE(fileBytes(), QJsonDocument(QJsonObject{{"Carried", carried}, {"zz", QJsonValue()}, {"Escapes", escapes}}).toJson());

    // Closed, the form keeps the value last written for it; another form now saves too.
    QVERIFY(run.container.CloseWidget(form.data()));
    // The form is gone only after events are processed, so the check retries until the QPointer
    // becomes null.
    QTRY_VERIFY(!form);
    QWidget* other = run.container.GetWidget("other");
    QVERIFY(other);
    other->findChild<QLineEdit*>("x")->setText(text + "!");
    run.edits.OnSaveUiEdit();
    // Escapes still holds the value saved while the form was open, next to the newly opened
    // OtherForm.
    QCOMPARE(fileBytes(), QJsonDocument(QJsonObject{{"Carried", carried}, {"zz", QJsonValue()}, {"Escapes", escapes},
                                                    {"OtherForm", QKxEditPersistence::SaveWidgetValue(other)}}).toJson());
}

// A form not opened in this run keeps what was saved for it before.
void TestUiCtrl::unopenedFormsAreKept()
{
    // Only EditForm is opened below; OtherForm's member has to survive the saves untouched.
    QVERIFY(WriteJsonFile(editFile(), QJsonObject{{"OtherForm", QJsonObject{{"x", "keep"}}},
                                                  {"EditForm", QJsonObject{{"line", "old"}}}}));
    Run run(m_dir->path());
    QWidget* form = run.container.GetWidget("edits");
    QCOMPARE(form->findChild<QLineEdit*>("line")->text(), QString("old"));
    form->findChild<QLineEdit*>("line")->setText("new");
    // The second save shows that the unopened form is kept across repeated saves, not only on the
    // first.
    run.edits.OnSaveUiEdit();
    run.edits.OnSaveUiEdit();

    const QJsonObject file = saved();
    QCOMPARE(file.value("OtherForm").toObject(), (QJsonObject{{"x", "keep"}}));
    QCOMPARE(file.value("EditForm").toObject().value("line").toString(), QString("new"));
}

void TestUiCtrl::closedFormKeepsLastSavedValue()
{
    Run run(m_dir->path());
    QPointer<QWidget> form = run.container.GetWidget("edits");
    form->findChild<QLineEdit*>("line")->setText("typed");
    // The save made while the form is open records "typed".
    run.edits.OnSaveUiEdit();
    QVERIFY(run.container.CloseWidget(form.data()));
    QTRY_VERIFY(!form);
    // A save made after the close must not drop or blank the closed form's member.
    run.edits.OnSaveUiEdit();
    QCOMPARE(saved().value("EditForm").toObject().value("line").toString(), QString("typed"));
}

void TestUiCtrl::unchangedContentIsNotRewritten()
{
    Run run(m_dir->path());
    QWidget* form = run.container.GetWidget("edits");
    // The first save writes EditForm, so the file now holds that content.
    run.edits.OnSaveUiEdit();
    QVERIFY(saved().contains("EditForm"));

    // A marker only this test writes: an unchanged save must leave it in place.
    const QByteArray marker = "{\"marker\": true}\n";
    // Replaces the file behind persistence's back with bytes no save would produce.
    QVERIFY(writeTextFile(editFile(), marker));
    // Nothing changed since the last save, so the file is not written and the marker survives.
    run.edits.OnSaveUiEdit();
    QFile file(editFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), marker);
    file.close();

    // A real change makes the next save rewrite the file, replacing the marker.
    form->findChild<QLineEdit*>("line")->setText("changed");
    run.edits.OnSaveUiEdit();
    QCOMPARE(saved().value("EditForm").toObject().value("line").toString(), QString("changed"));
}

// A form reopened in the same run gets what the last save wrote for it (the content
// read at start while nothing was saved), so the next save does not put old values back.
void TestUiCtrl::restoreUsesLastSavedValues()
{
    // The content at start, which a reopened form must not fall back to once a save has happened.
    QVERIFY(WriteJsonFile(editFile(), QJsonObject{{"EditForm", QJsonObject{{"line", "start"}}}}));
    Run run(m_dir->path());
    const auto line = [](QWidget* form) { return form->findChild<QLineEdit*>("line"); };
    QPointer<QWidget> form = run.container.GetWidget("edits");
    QCOMPARE(line(form)->text(), QString("start"));
    line(form)->setText("later");
    run.edits.OnSaveUiEdit();
    // Typed after the save and never saved, so it is lost when the form closes.
    line(form)->setText("typed after the save");

    // Closed and opened again in one handler, before any save notices the close.
    QVERIFY(run.container.CloseWidget(form.data()));
    // Reopened before the old form is deleted, and it gets "later", not "start" or the unsaved
    // text.
    QPointer<QWidget> again = run.container.GetWidget("edits");
    QCOMPARE(line(again)->text(), QString("later"));
    QTRY_VERIFY(!form);
    // The save after the close keeps "later" rather than writing "start" back.
    run.edits.OnSaveUiEdit();
    QCOMPARE(saved().value("EditForm").toObject().value("line").toString(), QString("later"));

    // Closed, saved while closed, then opened again.
    line(again)->setText("third");
    // Saved while open, so "third" is the last value written for the form.
    run.edits.OnSaveUiEdit();
    QVERIFY(run.container.CloseWidget(again.data()));
    QTRY_VERIFY(!again);
    // A save made while the form is closed; reopening afterwards must still give "third".
    run.edits.OnSaveUiEdit();
    QCOMPARE(line(run.container.GetWidget("edits"))->text(), QString("third"));
}

void TestUiCtrl::timerSavesPeriodically()
{
    // No explicit OnSaveUiEdit here: both QTRY checks wait within their default timeout for saves
    // the persistence makes on its own.
    Run run(m_dir->path());
    QWidget* form = run.container.GetWidget("edits");
    QTRY_VERIFY(saved().contains("EditForm"));
    form->findChild<QLineEdit*>("line")->setText("by timer");
    QTRY_COMPARE(saved().value("EditForm").toObject().value("line").toString(), QString("by timer"));
}

void TestUiCtrl::levelGating()
{
    // A login caption plus a dynamic property holding the other caption, shared by the button, the
    // label and the action.
    const QString login = textProp("Login") + prop("kx_prop_string_shilft", "<string>Logout</string>");
    // Marks a widget or action as needing level 5.
    const QString level5 = prop("kx_prop_int_user_level", "<number>5</number>");
    // free has no level property and must stay enabled; the label carries the login properties but
    // has a different name.
    const QString body =
        uiChild("QWidget", "central",
                uiChild("QPushButton", "admin_btn", level5) + uiChild("QPushButton", "kx_global_button_login", login)
                    + uiChild("QLineEdit", "free") + uiChild("QLabel", "kx_global_button_login_label", login))
        + uiChild("QMenuBar", "menubar",
                  uiChild("QMenu", "menu", "<addaction name=\"kx_global_action_login\"/><addaction name=\"admin_act\"/>")
                      + "<addaction name=\"menu\"/>")
        + uiChild("QToolBar", "toolbar",
                  "<attribute name=\"toolBarArea\"><enum>TopToolBarArea</enum></attribute>"
                  "<attribute name=\"toolBarBreak\"><bool>false</bool></attribute>"
                  "<addaction name=\"kx_global_action_login\"/>")
        + "<action name=\"kx_global_action_login\">" + login + "</action>"
        + "<action name=\"admin_act\">" + level5 + "</action>";
    // The root is a QMainWindow, so the menu bar and tool bar take their usual places.
    QVERIFY(writeUiFile(m_dir->filePath("gate.ui"), "QMainWindow", "Gate", body));

    Run run(m_dir->path());
    QWidget* gate = run.container.GetWidget("gate");
    QVERIFY(gate);
    auto* admin = gate->findChild<QWidget*>("admin_btn");
    auto* button = gate->findChild<QAbstractButton*>("kx_global_button_login");
    auto* free = gate->findChild<QWidget*>("free");
    auto* action = gate->findChild<QAction*>("kx_global_action_login");
    auto* adminAction = gate->findChild<QAction*>("admin_act");
    QVERIFY(admin && button && free && action && adminAction);
    // Menu, tool bar and the tool bar's own unnamed button.
    QCOMPARE(action->associatedWidgets().size(), 3);
    // Gated as it is made, with nobody logged in; only a change of level switches captions.
    QVERIFY(!admin->isEnabled());
    QVERIFY(!adminAction->isEnabled());
    QCOMPARE(button->text(), QString("Login"));

    // One level change and what must hold after it.
    struct Step
    {
        int level;
        bool adminEnabled;
        QString caption;
    };
    // The login caption names the other action: it switches on a login and a logout,
    // not when a second account follows the first, nor at the logged-out level alone.
    for (const Step& step : {Step{1, false, "Login"}, Step{5, true, "Logout"}, Step{7, true, "Logout"},
                             Step{4, false, "Logout"}, Step{1, false, "Login"}, Step{3, false, "Logout"}}) {
        run.gate.UpdateWidgetsStateByLevel(step.level);
        QCOMPARE(admin->isEnabled(), step.adminEnabled);
        QCOMPARE(adminAction->isEnabled(), step.adminEnabled);
        QVERIFY(free->isEnabled());
        QCOMPARE(button->text(), step.caption);
        // Once per change, although the action sits in a menu and a tool bar.
        QCOMPARE(action->text(), step.caption);
        // The property always holds the caption that is not shown, so each switch swaps the two.
        QCOMPARE(action->property("kx_prop_string_shilft").toString(),
                 step.caption == "Login" ? QString("Logout") : QString("Login"));
    }
    // Only a button under that name switches its caption.
    QCOMPARE(gate->findChild<QWidget*>("kx_global_button_login_label")->property("text").toString(), QString("Login"));
}

// QTEST_MAIN, unlike the GUI-less variant, provides the application that widgets need.
QTEST_MAIN(TestUiCtrl)
#include "tst_uictrl.moc"
