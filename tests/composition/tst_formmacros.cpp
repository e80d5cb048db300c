// SPDX-License-Identifier: MIT
// Forms with parameters: what a value becomes in each place of a form, where values
// come from, and that instances of one file never share what is typed into them.
#include "behaviours/qkxeditpersistence.h"
#include "behaviours/qkxfilter.h"
#include "behaviours/qkxreservednames.h"
#include "behaviours/qkxvaluebindings.h"
#include "composition/qkxformmacros.h"
#include "composition/qkxuicontainer.h"
#include "uifixture.h"

#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Produces one Designer property element. Names starting with "kx_" get stdset="0", which in the
// .ui format marks a dynamic property. The text is HTML-escaped so the XML carries it literally.
QString stringProperty(const QString& name, const QString& text)
{
    return QStringLiteral("<property name=\"%1\"%2><string>%3</string></property>")
        .arg(name, name.startsWith(QLatin1String("kx_")) ? QStringLiteral(" stdset=\"0\"") : QString(),
             text.toHtmlEscaped());
}

// A panel whose label carries the text in one property.
QString panelBody(const QString& property, const QString& text)
{
    return uiChild("QLabel", "label", stringProperty(property, text));
}

// An empty JSON text gives empty Values without calling the parser. The parser's problem text is
// not checked, since every row passes well-formed JSON.
QKxFormMacros::Values values(const QString& json)
{
    QKxFormMacros::Values result;
    QString problem;
    if (!json.isEmpty())
        QKxFormMacros::ParseValues(json, &result, &problem);
    return result;
}

// "text" is read through QLabel::text. Any other name is looked up by property name, which covers
// both style sheets and dynamic kx_ properties.
QString readProperty(QWidget* label, const QString& property)
{
    if (property == QLatin1String("text"))
        return static_cast<QLabel*>(label)->text();
    return label->property(property.toUtf8().constData()).toString();
}

} // namespace

class TestFormMacros : public QObject
{
    Q_OBJECT
private slots:
    // Each test gets a fresh directory, so .ui, app.json and uiedit.json files never carry over
    // between tests.
    void init();
    void cleanup();
    void replacement_data();
    void replacement();
    void markupInValuesStaysText();
    void missingNameWarnsOnce();
    void instancesKeepTheirOwnValues();
    void existingEditFileKeepsWorking();
    void bindingsStayInsideTheirInstance();
    void openedFormsGetTheOpenersValues();
    void includeByPropertyManyTimes();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // The persistence object is built on the container, so it is dropped before the container is
    // replaced and then rebuilt on the new one. Calling this a second time within a test stands in
    // for a restart.
    void newContainer()
    {
        m_persistence.reset();
        m_container.reset(new QKxUiContainer(m_dir->path(), &m_filter));
        m_persistence.reset(new QKxEditPersistence(m_dir->path(), m_container.data()));
    }
    QScopedPointer<QTemporaryDir> m_dir;
    QScopedPointer<QKxUiContainer> m_container;
    QScopedPointer<QKxEditPersistence> m_persistence;
    // This default filter is given to every container the tests create.
    QKxFilter m_filter;
};

void TestFormMacros::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
}

// Objects are torn down in the reverse of their construction, and the directory goes last so no
// object outlives its files. The global filter is cleared so no later test finds one set.
void TestFormMacros::cleanup()
{
    m_persistence.reset();
    m_container.reset();
    QKxFilter::setCurrent(nullptr);
    m_dir.reset();
}

// The panel is loaded either as an instance with the outer values, or through an
// include placeholder of outer.ui (the instance) that gives values of its own.
void TestFormMacros::replacement_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("instanceValues");
    QTest::addColumn<QString>("includeValues"); // empty: no include
    QTest::addColumn<QString>("expected");

    // A value may appear twice, back to back, or next to literal text. Each occurrence is replaced
    // by itself: "${A}${A}-${B}" with A=x and B=y gives "xx-y".
    QTest::addRow("plain") << "text" << "Pump ${DEVICE}" << R"({"DEVICE":"P3"})" << "" << "Pump P3";
    QTest::addRow("twice and adjacent") << "text" << "${A}${A}-${B}" << R"({"A":"x","B":"y"})" << "" << "xx-y";
    // "${NAME=default}" uses the default only when NAME has no value. An empty default yields an
    // empty string.
    QTest::addRow("default used") << "text" << "${UNIT=bar}" << "{}" << "" << "bar";
    QTest::addRow("default not used") << "text" << "${UNIT=bar}" << R"({"UNIT":"kPa"})" << "" << "kPa";
    QTest::addRow("empty default") << "text" << "[${UNIT=}]" << "{}" << "" << "[]";
    // "$$" escapes a reference, so "$${DEVICE}" comes out as the literal "${DEVICE}" while the
    // plain reference expands.
    QTest::addRow("escaped") << "text" << "$${DEVICE} is ${DEVICE}" << R"({"DEVICE":"P3"})" << "" << "${DEVICE} is P3";
    QTest::addRow("missing stays") << "text" << "at ${NOWHERE}" << R"({"DEVICE":"P3"})" << "" << "at ${NOWHERE}";
    // A name starting with a digit, an empty name, a space between $ and {, and a missing closing
    // brace all leave the text unchanged.
    QTest::addRow("not a name") << "text" << "${1X} ${} $ {A} ${A" << R"({"A":"a"})" << "" << "${1X} ${} $ {A} ${A";
    // A substituted value is not scanned again, so A's value "${B}" stays as written although B
    // has a value.
    QTest::addRow("value not expanded again") << "text" << "${A}" << R"({"A":"${B}","B":"b"})" << "" << "${B}";
    QTest::addRow("style sheet") << "styleSheet" << "color: ${COLOUR};" << R"({"COLOUR":"red"})" << ""
                                 << "color: red;";
    QTest::addRow("kx_ property") << "kx_prop_string_clicked_to_open_ui_file" << "details_${DEVICE}"
                                  << R"({"DEVICE":"P3"})" << "" << "details_P3";
    // Values given at the include placeholder override the form's own values. Names the
    // placeholder lacks, here LINE, still come from the form.
    QTest::addRow("include overrides the form") << "text" << "${DEVICE}/${LINE}" << R"({"DEVICE":"P3","LINE":"L1"})"
                                                << R"({"DEVICE":"P4"})" << "P4/L1";
    // An include value can itself refer to the form's values: "Pump ${DEVICE}" with DEVICE=P3
    // becomes "Pump P3".
    QTest::addRow("include value from the form") << "text" << "${TITLE}" << R"({"DEVICE":"P3"})"
                                                 << R"({"TITLE":"Pump ${DEVICE}"})" << "Pump P3";
    QTest::addRow("include with markup value") << "text" << "${T}" << "{}" << R"({"T":"a\"}</string>]]>&b"})"
                                               << "a\"}</string>]]>&b";
    // If this value were pasted unescaped into the .ui XML, it would close the string and add an
    // "injected" property. The test below checks that it stays text.
    QTest::addRow("hostile value") << "text" << "${V}"
                                   << R"({"V":"</string></property><property name=\"injected\"><string>&amp;\n]]>'\""})" << ""
                                   << "</string></property><property name=\"injected\"><string>&amp;\n]]>'\"";
    // Inside rich text, a value is escaped as HTML, so "a<i>&" becomes "a&lt;i&gt;&amp;" rather
    // than adding markup.
    QTest::addRow("value in a rich text") << "text" << "<b>${V}</b>" << R"({"V":"a<i>&"})" << ""
                                          << "<b>a&lt;i&gt;&amp;</b>";
}

void TestFormMacros::replacement()
{
    QFETCH(QString, property);
    QFETCH(QString, text);
    QFETCH(QString, instanceValues);
    QFETCH(QString, includeValues);
    QFETCH(QString, expected);

    QVERIFY(writeUiFile(path("panel.ui"), "QWidget", "Panel", panelBody(property, text)));
    QString form = QStringLiteral("panel");
    if (!includeValues.isEmpty()) {
        // In this case, outer.ui holds a placeholder widget "pump" that names panel.ui and carries
        // the include values, and outer is opened instead of panel.
        QVERIFY(writeUiFile(path("outer.ui"), "QWidget", "Outer",
                            uiChild("QWidget", "pump",
                                    stringProperty(kxname::kx_prop_string_include_ui_file, "panel")
                                        + stringProperty(kxname::kx_prop_string_macros, includeValues))));
        form = QStringLiteral("outer");
    }
    // Only the row that refers to NOWHERE should warn. ignoreMessage both hides that warning and
    // fails the test if it never appears.
    if (text.contains("NOWHERE"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("line \\d+: \\$\\{NOWHERE\\} has no value"));
    newContainer();
    QWidget* top = m_container->OpenFormInstance("one", form, values(instanceValues));
    QVERIFY(top);
    auto* label = top->findChild<QLabel*>("label");
    QVERIFY(label);
    QCOMPARE(readProperty(label, property), expected);
    // Nothing of a value turned into an element or a property.
    QVERIFY(!label->property("injected").isValid());
    // A single label shows that no extra element came out of a value either.
    QCOMPARE(top->findChildren<QLabel*>().size(), 1);
}

// A value with markup in a label that is not rich text by itself shows as typed.
void TestFormMacros::markupInValuesStaysText()
{
    QVERIFY(writeUiFile(path("panel.ui"), "QWidget", "Panel",
                        panelBody("text", "${V}") + uiChild("QLineEdit", "edit", stringProperty("text", "${V}"))));
    newContainer();
    QWidget* top = m_container->OpenFormInstance("one", "panel", { { "V", "<b>bold</b>" } });
    QVERIFY(top);
    auto* label = top->findChild<QLabel*>("label");
    QCOMPARE(label->text(), QStringLiteral("<b>bold</b>"));
    // The label is expected to be plain text, so the tags show as typed rather than formatting it.
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(top->findChild<QLineEdit*>("edit")->text(), QStringLiteral("<b>bold</b>"));
}

namespace {
// The message handler is a plain function with no context, so messages are collected in this
// file-level list.
QStringList g_messages;
void collect(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages.append(text);
}
} // namespace

// Once per name and load, with the file and the line of its first use; the load goes on.
void TestFormMacros::missingNameWarnsOnce()
{
    QVERIFY(writeUiFile(path("panel.ui"), "QWidget", "Panel",
                        panelBody("text", "${GONE} ${GONE}") + uiChild("QLabel", "second", stringProperty("text", "${GONE}"))));
    newContainer();
    g_messages.clear();
    // The handler is installed only around the load, and the previous one is restored right after
    // so QtTest sees all later messages.
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    QWidget* top = m_container->OpenFormInstance("one", "panel", { { "OTHER", "x" } });
    qInstallMessageHandler(previous);
    QVERIFY(top);
    QCOMPARE(top->findChild<QLabel*>("label")->text(), QStringLiteral("${GONE} ${GONE}"));
    // GONE is used three times in two widgets but is reported once, and the unreplaced text still
    // loads.
    QCOMPARE(g_messages.filter("GONE").size(), 1);
    QVERIFY2(g_messages.filter("GONE").value(0).contains(QRegularExpression("panel.ui line 5: \\$\\{GONE\\} has no value")),
             qPrintable(g_messages.join('\n')));
    delete top;
}

// Two instances of pump.ui, one from the description and one from the module's call:
// what is typed into each comes back into each after a restart.
void TestFormMacros::instancesKeepTheirOwnValues()
{
    QVERIFY(writeUiFile(path("pump.ui"), "QWidget", "Pump",
                        panelBody("text", "${DEVICE}") + uiChild("QLineEdit", "setpoint")));
    // The description makes the instance pump3 from pump.ui with DEVICE=P3. The module opens pump4
    // directly.
    QVERIFY(writeTextFile(path("app.json"),
                          R"({"widgets": {"pump3": {"ui": "pump", "macros": {"DEVICE": "P3"}}}})"));
    newContainer();
    QWidget* three = m_container->GetWidget("pump3");
    // The form is named as "pump.ui" here and "pump" below. Both name the same file.
    QWidget* four = m_container->OpenFormInstance("pump4", "pump.ui", { { "DEVICE", "P4" } });
    QVERIFY(three && four && three != four);
    QCOMPARE(three->findChild<QLabel*>("label")->text(), QStringLiteral("P3"));
    QCOMPARE(four->findChild<QLabel*>("label")->text(), QStringLiteral("P4"));
    QCOMPARE(three->property(kxname::kx_prop_string_widget_key).toString(), QStringLiteral("pump3"));
    // The module's key gives the alive form back, not a second one.
    QCOMPARE(m_container->OpenFormInstance("pump4", "pump", {}), four);
    three->findChild<QLineEdit*>("setpoint")->setText("1450");
    four->findChild<QLineEdit*>("setpoint")->setText("980");
    // Edits are saved under each instance's key, not under the form's object name "Pump", as the
    // checks on uiedit.json show.
    m_persistence->OnSaveUiEdit();
    delete three;
    delete four;

    QFile file(path("uiedit.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject saved = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(saved.value("pump3").toObject().value("setpoint").toString(), QStringLiteral("1450"));
    QCOMPARE(saved.value("pump4").toObject().value("setpoint").toString(), QStringLiteral("980"));
    QVERIFY(!saved.contains("Pump"));

    // Rebuilding the container imitates a restart. The instances are reopened in the opposite
    // order, so the restored text follows the key and not the order of opening.
    newContainer();
    QWidget* four2 = m_container->OpenFormInstance("pump4", "pump", { { "DEVICE", "P4" } });
    QWidget* three2 = m_container->GetWidget("pump3");
    QVERIFY(three2 && four2);
    QCOMPARE(three2->findChild<QLineEdit*>("setpoint")->text(), QStringLiteral("1450"));
    QCOMPARE(four2->findChild<QLineEdit*>("setpoint")->text(), QStringLiteral("980"));
    delete three2;
    delete four2;
}

// A form without values keeps its object name as its member of uiedit.json.
void TestFormMacros::existingEditFileKeepsWorking()
{
    QVERIFY(writeUiFile(path("pump.ui"), "QWidget", "Pump", uiChild("QLineEdit", "setpoint")));
    // An edit file keyed by the form's object name, as written for a form without values.
    QVERIFY(writeTextFile(path("uiedit.json"), R"({"Pump": {"setpoint": "77"}})"));
    newContainer();
    QWidget* plain = m_container->GetWidget("pump");
    QWidget* instance = m_container->OpenFormInstance("pump9", "pump", { { "DEVICE", "P9" } });
    QCOMPARE(plain->findChild<QLineEdit*>("setpoint")->text(), QStringLiteral("77"));
    // The instance with values is keyed "pump9", so the "Pump" entry is not applied to it.
    QCOMPARE(instance->findChild<QLineEdit*>("setpoint")->text(), QString());
    delete plain;
    delete instance;
}

void TestFormMacros::bindingsStayInsideTheirInstance()
{
    // The slider names the line edit "value" as the edit it drives. Both instances contain a
    // slider and an edit with the same names.
    const QString slider = uiChild("QSlider", "slider",
                                   stringProperty(kxname::kx_prop_string_slide_value_edit, "value")
                                       + "<property name=\"maximum\"><number>100</number></property>");
    QVERIFY(writeUiFile(path("pump.ui"), "QWidget", "Pump", slider + uiChild("QLineEdit", "value")));
    newContainer();
    QWidget* a = m_container->OpenFormInstance("a", "pump", { { "DEVICE", "A" } });
    QWidget* b = m_container->OpenFormInstance("b", "pump", { { "DEVICE", "B" } });
    QVERIFY(a && b);
    QKxValueBindings bindings(m_container.data());
    // The slider is set to 42 first, so the value passed to the binding matches the slider's own
    // value.
    a->findChild<QSlider*>("slider")->setValue(42);
    bindings.BindSliderToEdits(a->findChild<QSlider*>("slider"), 42);
    QCOMPARE(a->findChild<QLineEdit*>("value")->text(), QStringLiteral("42"));
    // Only the edit inside instance a changes, although b holds an edit with the same name.
    QCOMPARE(b->findChild<QLineEdit*>("value")->text(), QString());
    delete a;
    delete b;
}

// A pump's "details" button opens the details of that pump: a form of its own per
// pump, keyed under the pump; a form without parameters stays one form.
void TestFormMacros::openedFormsGetTheOpenersValues()
{
    // Clicking "details" opens details.ui, which uses DEVICE. Clicking "help" opens help.ui, which
    // has no parameters.
    const QString buttons = uiChild("QPushButton", "details", stringProperty(kxname::kx_prop_string_clicked_to_open_ui_file, "details"))
        + uiChild("QPushButton", "help", stringProperty(kxname::kx_prop_string_clicked_to_open_ui_file, "help"));
    QVERIFY(writeUiFile(path("pump.ui"), "QWidget", "Pump", buttons));
    // The overview includes pump.ui twice, as placeholders "left" and "right" with DEVICE P1 and
    // P2.
    QVERIFY(writeUiFile(path("overview.ui"), "QWidget", "Overview",
                        uiChild("QWidget", "left", stringProperty(kxname::kx_prop_string_include_ui_file, "pump")
                                                       + stringProperty(kxname::kx_prop_string_macros, R"({"DEVICE":"P1"})"))
                            + uiChild("QWidget", "right", stringProperty(kxname::kx_prop_string_include_ui_file, "pump")
                                                              + stringProperty(kxname::kx_prop_string_macros, R"({"DEVICE":"P2"})"))));
    QVERIFY(writeUiFile(path("details.ui"), "QDialog", "Details", panelBody("text", "Details of ${DEVICE}")));
    QVERIFY(writeUiFile(path("help.ui"), "QDialog", "Help", panelBody("text", "no parameters")));
    newContainer();
    QWidget* overview = m_container->GetWidget("overview");
    QWidget* pump3 = m_container->OpenFormInstance("pump3", "pump", { { "DEVICE", "P3" } });
    QVERIFY(overview && pump3);

    pump3->findChild<QPushButton*>("details")->click();
    // A form opened from an instance is keyed under the opener's key, "pump3/details". For
    // included pumps the key is the form and placeholder path, as in "overview/left/details".
    QWidget* details3 = m_container->GetWidget("pump3/details");
    QVERIFY(details3);
    QCOMPARE(details3->findChild<QLabel*>("label")->text(), QStringLiteral("Details of P3"));

    QWidget* left = overview->findChild<QWidget*>("left");
    QWidget* right = overview->findChild<QWidget*>("right");
    QVERIFY(left && right);
    // Right is clicked before left, so each result depends on the opener and not on the order of
    // clicks.
    right->findChild<QPushButton*>("details")->click();
    left->findChild<QPushButton*>("details")->click();
    QCOMPARE(m_container->GetWidget("overview/right/details")->findChild<QLabel*>("label")->text(),
             QStringLiteral("Details of P2"));
    QCOMPARE(m_container->GetWidget("overview/left/details")->findChild<QLabel*>("label")->text(),
             QStringLiteral("Details of P1"));

    pump3->findChild<QPushButton*>("help")->click();
    left->findChild<QPushButton*>("help")->click();
    // Help is opened from two different pumps. Because it has no parameters, only one form with
    // the object name "Help" should exist.
    int helps = 0;
    for (QWidget* form : m_container->AllWidgets())
        helps += form->objectName() == QLatin1String("Help");
    QCOMPARE(helps, 1);
    for (QWidget* form : m_container->AllWidgets())
        delete form;
}

// One file included three times under different object names, once through a widget
// key of the description.
void TestFormMacros::includeByPropertyManyTimes()
{
    // head.ui's root is a QFrame, and LINE falls back to "none" when no value is given.
    QVERIFY(writeUiFile(path("head.ui"), "QFrame", "Head", panelBody("text", "${HEAD}:${LINE=none}")));
    QVERIFY(writeTextFile(path("app.json"), R"({"widgets": {"head_b": {"ui": "head", "macros": {"HEAD": "B", "LINE": "L2"}}}})"));
    // The macros property is written only when json is non-empty. Placeholders b and d therefore
    // carry no values of their own.
    auto include = [](const QString& name, const QString& target, const QString& json) {
        return uiChild("QWidget", name, stringProperty(kxname::kx_prop_string_include_ui_file, target)
                                              + (json.isEmpty() ? QString() : stringProperty(kxname::kx_prop_string_macros, json)));
    };
    // In this form, a includes head with HEAD=A. Placeholder b includes through the description
    // key head_b and takes its values, and c does the same but overrides HEAD. Placeholder d
    // points outside the directory and is expected to be refused.
    QVERIFY(writeUiFile(path("line.ui"), "QWidget", "Line",
                        include("a", "head", R"({"HEAD":"A"})") + include("b", "head_b", "")
                            + include("c", "head_b", R"({"HEAD":"C"})") + include("d", "../head", "")));
    newContainer();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Include d refused"));
    QWidget* line = m_container->GetWidget("line");
    QVERIFY(line);
    auto text = [line](const char* name) {
        QWidget* head = line->findChild<QWidget*>(name);
        // An empty string comes back when the placeholder or its label is missing, which is how
        // the refused include d shows.
        return head && head->findChild<QLabel*>("label") ? head->findChild<QLabel*>("label")->text() : QString();
    };
    QCOMPARE(text("a"), QStringLiteral("A:none"));
    QCOMPARE(text("b"), QStringLiteral("B:L2"));
    QCOMPARE(text("c"), QStringLiteral("C:L2"));
    // Placeholder "a" is a QWidget in line.ui, but the widget found under that name is a QFrame.
    // The included root takes the placeholder's name.
    QCOMPARE(line->findChild<QWidget*>("a")->metaObject()->className(), "QFrame");
    QCOMPARE(text("d"), QString());
    delete line;
}

QTEST_MAIN(TestFormMacros)
#include "tst_formmacros.moc"
