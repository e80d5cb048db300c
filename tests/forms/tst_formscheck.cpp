// SPDX-License-Identifier: MIT
// kxforms check: what it reports on small broken ui directories, and the tool's
// command-line contract.
#include "qkxformschecker.h"

#include "behaviours/qkxreservednames.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// A form whose top widget is F; body lines start on line 5.
QString form(const QString& body, const QString& tail = QString())
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<ui version=\"4.0\">\n"
                          " <class>F</class>\n"
                          " <widget class=\"QWidget\" name=\"F\">\n")
        + body + QStringLiteral(" </widget>\n") + tail + QStringLiteral("</ui>\n");
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // On failure, QVERIFY2 here returns only from this helper and marks the test as failed; the
    // calling test goes on.
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(data);
}

QStringList check(const QString& directory)
{
    // With an empty second argument, Format gives bare file names such as main.ui, as every
    // expected string here shows. The command-line tool prints full paths instead.
    QKxFormsChecker checker(directory);
    QStringList lines;
    for (const QKxFormsProblem& problem : checker.CheckAll())
        lines.append(QKxFormsChecker::Format(problem, QString()));
    return lines;
}

} // namespace

class TestFormsCheck : public QObject
{
    Q_OBJECT
private slots:
    void reportsProblem_data();
    void reportsProblem();
    void demoIsClean();
    void hostileFiles();
    void commandLine();
    void everyNameDocumented();
    void languages_data();
    void languages();
    void untranslatedTexts();
    void demoGermanComplete();
};

void TestFormsCheck::reportsProblem_data()
{
    QTest::addColumn<QVariantMap>("files");
    QTest::addColumn<QString>("expected");

    const QString button = QStringLiteral("  <widget class=\"QPushButton\" name=\"b\">\n"
                                          "   <property name=\"%1\" stdset=\"0\"><%2>%3</%2></property>\n"
                                          "  </widget>\n");

    // The trailing commas make the whole document fail to parse. This is reported once, as one
    // error for the whole description.
    QTest::newRow("description not JSON")
        << QVariantMap{ { "app.json", "{\n  \"widgets\": { \"main\": \"main\", },\n}\n" } }
        << "app.json:2:33: error: not valid JSON: object is missing after a comma; the shell ignores the whole description";
    QTest::newRow("member of the wrong type")
        << QVariantMap{ { "app.json", "{\n  \"widgets\": []\n}\n" } }
        << "app.json:2:3: error: member 'widgets' must be an object, not an array";
    // main.ui exists because reportsProblem adds it, so only the key naming form_settings.ui is
    // reported.
    QTest::newRow("key naming a missing form")
        << QVariantMap{ { "app.json", "{ \"widgets\": {\n  \"main\": \"main\",\n  \"settings\": \"form_settings\" } }\n" } }
        << "app.json:3:3: error: widget key 'settings' names 'form_settings.ui', which does not exist";
    // Column 3 is the opening quote of the key "widget". Unknown members are warnings, and the
    // nearest known name is suggested.
    QTest::newRow("misspelt member")
        << QVariantMap{ { "app.json", "{ \"widget\": {} }" } }
        << "app.json:1:3: warning: unknown member 'widget': the shell does not read it; did you mean 'widgets'?";
    QTest::newRow("user member of the wrong type")
        << QVariantMap{ { "app.json", "{ \"user\": { \"main_dll\": 5 } }" } }
        << "app.json:1:13: error: member 'main_dll' must be a string, not a number";
    QTest::newRow("misspelt layout member")
        << QVariantMap{ { "app.json", "{ \"layout\": { \"lock_levl\": 3 } }" } }
        << "app.json:1:15: warning: unknown member 'lock_levl': the shell does not read it; did you mean 'lock_level'?";
    // -1 is rejected because lock_level takes whole numbers from 0.
    QTest::newRow("negative lock level")
        << QVariantMap{ { "app.json", "{ \"layout\": { \"lock_level\": -1 } }" } }
        << "app.json:1:15: error: 'lock_level' must be a whole number from 0";
    QTest::newRow("layout member of the wrong type")
        << QVariantMap{ { "app.json", "{ \"layout\": { \"per_account\": \"yes\" } }" } }
        << "app.json:1:15: error: member 'per_account' must be a bool, not a string";
    // Column 26 is the quote before screen inside main's object. 1.5 is neither a whole index nor
    // a name, so it is an error.
    QTest::newRow("monitor neither index nor name")
        << QVariantMap{ { "app.json", "{ \"screens\": { \"main\": { \"screen\": 1.5 } } }" } }
        << "app.json:1:26: error: 'screen' must be a monitor's index from 0 or its name, not a number";
    // A placement for a key that no widgets entry names is only a warning, reported at the key
    // trend in column 16.
    QTest::newRow("placement of a key without form")
        << QVariantMap{ { "app.json", "{ \"screens\": { \"trend\": { \"screen\": \"HDMI-2\" } } }" } }
        << "app.json:1:16: warning: widget key 'trend' names no form";
    QTest::newRow("misspelt placement member")
        << QVariantMap{ { "app.json", "{ \"screens\": { \"main\": { \"fullscreen\": true } } }" } }
        << "app.json:1:26: warning: unknown member 'fullscreen': the shell does not read it; did you mean 'full_screen'?";
    // Column 46 is the quote of the key grid. Here main.ui is given with a widget named grid
    // instead of the default empty form.
    QTest::newRow("camera grid file missing")
        << QVariantMap{ { "app.json", "{ \"extend_widgets\": { \"QKxCameraesWindow\": { \"grid\": \"cams.json\" } } }" },
                        { "main.ui", form("  <widget class=\"QWidget\" name=\"grid\"/>\n") } }
        << "app.json:1:46: error: camera grid configuration 'cams.json' does not exist";
    // A grid file that exists but has the wrong shape is reported in cams.json itself, not in
    // app.json.
    QTest::newRow("camera grid file malformed")
        << QVariantMap{ { "app.json", "{ \"extend_widgets\": { \"QKxCameraesWindow\": { \"grid\": \"cams.json\" } } }" },
                        { "cams.json", "{ \"cameraes\": [] }" },
                        { "main.ui", form("  <widget class=\"QWidget\" name=\"grid\"/>\n") } }
        << "cams.json:1:3: error: a camera grid configuration needs an object 'cameraes' (camera key -> tile), not an array";
    QTest::newRow("form not XML")
        << QVariantMap{ { "main.ui", form("  <widget class=\"QLabel\" name=\"l\">\n  </widgt>\n") } }
        << "main.ui:6:11: error: not valid XML: Opening and ending tag mismatch.";
    QTest::newRow("not a form")
        << QVariantMap{ { "main.ui", "<html>\n</html>\n" } }
        << "main.ui:1:1: error: not a Qt Designer form: the root element is <html>, not <ui>";
    // The part of a widget name after the prefix WIDGET_UI_FILE_ names a form to include, so panel
    // means panel.ui.
    QTest::newRow("missing include")
        << QVariantMap{ { "main.ui", form("  <widget class=\"QWidget\" name=\"WIDGET_UI_FILE_panel\"/>\n") } }
        << "main.ui:5:3: error: 'WIDGET_UI_FILE_panel' includes 'panel.ui', which does not exist";
    // Include paths that leave the ui directory are refused and never loaded, whether by '..' as
    // here or by an absolute path as in the next row.
    QTest::newRow("include stepping out of the ui directory")
        << QVariantMap{ { "main.ui", form("  <widget class=\"QWidget\" name=\"WIDGET_UI_FILE_../outside/secret\"/>\n") } }
        << "main.ui:5:3: error: 'WIDGET_UI_FILE_../outside/secret' is not loaded: '../outside/secret' steps out with "
           "'..'; includes stay inside the ui directory";
    QTest::newRow("include by absolute path")
        << QVariantMap{ { "main.ui", form("  <widget class=\"QWidget\" name=\"WIDGET_UI_FILE_/etc/passwd\"/>\n") } }
        << "main.ui:5:3: error: 'WIDGET_UI_FILE_/etc/passwd' is not loaded: '/etc/passwd' is an absolute path; includes "
           "stay inside the ui directory";
    QTest::newRow("include cycle")
        << QVariantMap{ { "main.ui", form("  <widget class=\"QWidget\" name=\"WIDGET_UI_FILE_a\"/>\n") },
                        { "a.ui", form("  <widget class=\"QWidget\" name=\"WIDGET_UI_FILE_b\"/>\n") },
                        { "b.ui", form("\n  <widget class=\"QWidget\" name=\"widget_ui_file_a\"/>\n") } }
        << "b.ui:6:3: error: include cycle: a.ui -> b.ui -> a.ui";
    QTest::newRow("misspelt property")
        << QVariantMap{ { "main.ui", form(button.arg("kx_prop_bool_stay_ontop", "bool", "true")) } }
        << "main.ui:6:4: error: unknown property 'kx_prop_bool_stay_ontop'; did you mean 'kx_prop_bool_stay_on_top'?";
    // The prefix decides severity: a misspelt kx_global_ name is an error, while the kx_edit_ name
    // in the next row only draws a warning.
    QTest::newRow("misspelt reserved name")
        << QVariantMap{ { "main.ui", form("  <widget class=\"QPushButton\" name=\"kx_global_buton_login\"/>\n") } }
        << "main.ui:5:3: error: unknown reserved object name 'kx_global_buton_login'; did you mean 'kx_global_button_login'?";
    QTest::newRow("misspelt name outside the global prefix")
        << QVariantMap{ { "main.ui", form("  <widget class=\"QLineEdit\" name=\"kx_edit_pasword\"/>\n") } }
        << "main.ui:5:3: warning: object name 'kx_edit_pasword' is not a reserved name; did you mean 'kx_edit_password'?";
    QTest::newRow("int property holding a string")
        << QVariantMap{ { "main.ui", form(button.arg("kx_prop_int_user_level", "string", "5")) } }
        << "main.ui:6:4: error: 'kx_prop_int_user_level' holds a string, but the shell reads an int";
    // Account levels run from 0 to 9, so 12 is out of range and is flagged as an error.
    QTest::newRow("signature level no account has")
        << QVariantMap{ { "main.ui", form(button.arg("kx_prop_int_sign_level", "number", "12")) } }
        << "main.ui:6:4: error: 'kx_prop_int_sign_level' is 12, but accounts have levels 0 to 9: nobody could sign";
    // sign_twice on its own is an error; it needs sign_level on the same widget.
    QTest::newRow("second signature without a level")
        << QVariantMap{ { "main.ui", form(button.arg("kx_prop_bool_sign_twice", "bool", "true")) } }
        << "main.ui:6:4: error: 'kx_prop_bool_sign_twice' does nothing without 'kx_prop_int_sign_level' on the same object";
    QTest::newRow("signature reasons of the wrong type")
        << QVariantMap{ { "main.ui", form("  <widget class=\"QPushButton\" name=\"b\">\n"
                                          "   <property name=\"kx_prop_int_sign_level\" stdset=\"0\"><number>3</number></property>\n"
                                          "   <property name=\"kx_prop_stringlist_sign_reasons\" stdset=\"0\"><string>ok</string></property>\n"
                                          "  </widget>\n") } }
        << "main.ui:7:4: error: 'kx_prop_stringlist_sign_reasons' holds a string, but the shell reads a string list";
    // Properties and reserved names meant for other classes are warnings, not errors, and the
    // message names the class the shell reads them on.
    QTest::newRow("property on a class it does nothing for")
        << QVariantMap{ { "main.ui", form(button.arg("kx_prop_bool_hide_title_widget", "bool", "true")) } }
        << "main.ui:6:4: warning: 'kx_prop_bool_hide_title_widget' does nothing on a QPushButton: the shell reads it only on QDockWidget";
    QTest::newRow("reserved name on a class it does nothing for")
        << QVariantMap{ { "main.ui", form("  <widget class=\"QLabel\" name=\"kx_global_button_full_screen\"/>\n") } }
        << "main.ui:5:3: warning: 'kx_global_button_full_screen' does nothing on a QLabel: the shell acts on it only on QAbstractButton";
    // The value is a form name, and the checker looks for that name plus .ui.
    QTest::newRow("opens a form that does not exist")
        << QVariantMap{ { "main.ui", form(button.arg("kx_prop_string_clicked_to_open_ui_file", "string", "settings")) } }
        << "main.ui:6:4: error: 'kx_prop_string_clicked_to_open_ui_file' opens the form 'settings', but there is no file 'settings.ui'";
    QTest::newRow("binding to a widget that does not exist")
        << QVariantMap{ { "main.ui", form("  <widget class=\"QLineEdit\" name=\"e\">\n"
                                          "   <property name=\"kx_prop_string_edit_value_slide\" stdset=\"0\"><string>slider_gain</string></property>\n"
                                          "  </widget>\n") } }
        << "main.ui:6:4: error: 'kx_prop_string_edit_value_slide' names the widget 'slider_gain', but no form has a widget of that name";
    QTest::newRow("duplicate object name")
        << QVariantMap{ { "main.ui", form("  <widget class=\"QLabel\" name=\"value\"/>\n  <widget class=\"QLabel\" name=\"value\"/>\n") } }
        << "main.ui:6:3: warning: duplicate object name 'value' (also on line 5): look-ups by name find both";
    // Placeholders are row, column, extra attributes and widget name. Each chained arg() fills the
    // lowest placeholder left, so cell.arg(0).arg(1).arg(QString(), "b") gives row 0, column 1, no
    // extra attribute and the name b.
    const QString cell = QStringLiteral("   <item row=\"%1\" column=\"%2\"%3><widget class=\"QLabel\" name=\"%4\"/></item>\n");
    QTest::newRow("form layout cell taken twice")
        << QVariantMap{ { "main.ui", form("  <layout class=\"QFormLayout\" name=\"fields\">\n"
                                          + cell.arg(0).arg(0).arg(QString(), QStringLiteral("a"))
                                          + cell.arg(0).arg(1).arg(QString(), QStringLiteral("b"))
                                          + cell.arg(1).arg(1).arg(QString(), QStringLiteral("c"))
                                          + cell.arg(1).arg(1).arg(QString(), QStringLiteral("d"))
                                          + "  </layout>\n") } }
        << "main.ui:9:4: error: form layout 'fields': row 1, column 1 holds an item already; Qt's form loader drops this one";
    QTest::newRow("form layout row spanning a taken cell")
        << QVariantMap{ { "main.ui", form("  <layout class=\"QFormLayout\" name=\"fields\">\n"
                                          + cell.arg(0).arg(1).arg(QString(), QStringLiteral("a"))
                                          + cell.arg(0).arg(0).arg(QStringLiteral(" colspan=\"2\""), QStringLiteral("b"))
                                          + "  </layout>\n") } }
        << "main.ui:7:4: error: form layout 'fields': row 0, both columns holds an item already; Qt's form loader drops this one";
    QTest::newRow("class the loader cannot build")
        << QVariantMap{ { "main.ui", form("  <widget class=\"GaugeWidget\" name=\"gauge\"/>\n") } }
        << "main.ui:5:3: warning: class 'GaugeWidget' cannot be built: it is no Qt class, no class the shell maps, and "
           "not promoted to a known base (only the main module could make it)";

    const QString label = QStringLiteral("  <widget class=\"QLabel\" name=\"l\">\n"
                                         "   <property name=\"text\"><string>%1</string></property>\n"
                                         "  </widget>\n");
    const QString slot = QStringLiteral("  <widget class=\"QWidget\" name=\"slot\">\n"
                                        "   <property name=\"kx_prop_string_include_ui_file\" stdset=\"0\"><string>%1</string></property>\n"
                                        "   <property name=\"kx_prop_string_macros\" stdset=\"0\"><string>%2</string></property>\n"
                                        "  </widget>\n");
    // Only ${DEVICE} is reported, because $${LITERAL} is an escaped literal and ${UNIT=bar}
    // carries a default. Column 39 is its '$': the text starts at column 34 after '<string>', and
    // 'Pump ' takes five columns.
    QTest::newRow("parameter without a value")
        << QVariantMap{ { "main.ui", form(label.arg("Pump ${DEVICE} $${LITERAL} ${UNIT=bar}")) } }
        << "main.ui:6:39: warning: parameter '${DEVICE}' has no value: no description entry, include or default gives one";
    // The description entry p3 names pump as its form and sets DEVICE, so only ${MISSING}, at
    // column 44, lacks a value. The open target details_${DEVICE} draws no missing-file error
    // here.
    QTest::newRow("parameters given by the description")
        << QVariantMap{ { "app.json", R"({ "widgets": { "p3": { "ui": "pump", "macros": { "DEVICE": "P3" } } } })" },
                        { "pump.ui", form(label.arg("${DEVICE} ${MISSING}")
                                          + button.arg("kx_prop_string_clicked_to_open_ui_file", "string", "details_${DEVICE}")) } }
        << "pump.ui:6:44: warning: parameter '${MISSING}' has no value: no description entry, include or default gives one";
    // Values reach pump.ui along two paths: DEVICE comes from main.ui's include, and LINE comes
    // from top's description entry, through top opening main and main opening pump. PLANT has no
    // source. The &quot; entities are JSON quotes escaped for XML.
    QTest::newRow("parameters given by an include and the form opening it")
        << QVariantMap{ { "main.ui", form(slot.arg("pump", "{&quot;DEVICE&quot;: &quot;P1&quot;}")
                                          + button.arg("kx_prop_string_clicked_to_open_ui_file", "string", "pump")) },
                        { "app.json", R"({ "widgets": { "top": { "ui": "top", "macros": { "LINE": "L1" } } } })" },
                        { "top.ui", form(button.arg("kx_prop_string_clicked_to_open_ui_file", "string", "main")) },
                        { "pump.ui", form(label.arg("${DEVICE} ${LINE} ${PLANT}")) } }
        << "pump.ui:6:52: warning: parameter '${PLANT}' has no value: no description entry, include or default gives one";
    QTest::newRow("include values not an object of strings")
        << QVariantMap{ { "main.ui", form(slot.arg("pump", "{&quot;DEVICE&quot;: 3}")) }, { "pump.ui", form(QString()) } }
        << "main.ui:7:4: error: 'kx_prop_string_macros' must be a JSON object of strings: the value of 'DEVICE' is not a string";
    QTest::newRow("include values not JSON")
        << QVariantMap{ { "main.ui", form(slot.arg("pump", "DEVICE=P3")) }, { "pump.ui", form(QString()) } }
        << "main.ui:7:4: error: 'kx_prop_string_macros' must be a JSON object of strings: not JSON: illegal value at offset 1";
    QTest::newRow("include by property of a missing file")
        << QVariantMap{ { "main.ui", form(slot.arg("pumpp", "{}")) } }
        << "main.ui:5:3: error: 'slot' includes 'pumpp.ui', which does not exist";
    // Column 16 is the key p3. An object entry needs ui as a file name and macros as an object of
    // strings.
    QTest::newRow("description entry without a file")
        << QVariantMap{ { "app.json", R"({ "widgets": { "p3": { "macros": { "DEVICE": "P3" } } } })" } }
        << "app.json:1:16: error: widget key 'p3': \"ui\" is not a file name";
    QTest::newRow("description values not strings")
        << QVariantMap{ { "app.json", R"({ "widgets": { "p3": { "ui": "main", "macros": { "DEVICE": 3 } } } })" } }
        << "app.json:1:16: error: widget key 'p3': \"macros\" is not an object of strings: the value of 'DEVICE' is not a string";
}

// Each fixture has exactly one fault and must give exactly the one line.
void TestFormsCheck::reportsProblem()
{
    QFETCH(QVariantMap, files);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A default empty main.ui is added unless the fixture brings its own.
    if (!files.contains(QStringLiteral("main.ui")))
        files.insert(QStringLiteral("main.ui"), form(QString()));
    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        writeFile(dir.filePath(it.key()), it.value().toString().toUtf8());
    QCOMPARE(check(dir.path()), QStringList{ expected });
}

void TestFormsCheck::demoIsClean()
{
    // The demo must yield no line at all, warnings included.
    QCOMPARE(check(QStringLiteral(KX_SOURCE_ROOT "/examples/demo/ui")), QStringList());
}

// Files that would block, exhaust memory or confuse the reader are reported, never
// followed: a FIFO without writer, a file far above the size limit, binary junk.
void TestFormsCheck::hostileFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.filePath("main.ui"), form(QString()).toUtf8());
    // A FIFO with no writer would block a read. The second FIFO lies where the description is
    // read.
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("fifo.ui")).constData(), 0600) == 0);
    QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("app.json")).constData(), 0600) == 0);
    {
        QFile huge(dir.filePath("huge.ui"));
        QVERIFY(huge.open(QIODevice::WriteOnly));
        // resize() makes the file one byte over MaxFileSize without writing data; the expected
        // message below puts that limit at 16777216.
        QVERIFY(huge.resize(QKxFormsChecker::MaxFileSize + 1));
    }
    QByteArray junk;
    // This is a fixed byte pattern, the same on every run, so any failure reproduces.
    for (int i = 0; i < 4096; ++i)
        junk.append(static_cast<char>((i * 7919) & 0xff));
    writeFile(dir.filePath("junk.ui"), junk);

    const QStringList lines = check(dir.path());
    // Four lines are expected: the description first, then the forms in name order. main.ui is a
    // valid form and adds no line.
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.at(0), QStringLiteral("app.json:1:1: error: cannot read the description: it is not a regular file"));
    QCOMPARE(lines.at(1), QStringLiteral("fifo.ui:1:1: error: cannot read the form: it is not a regular file"));
    QCOMPARE(lines.at(2), QStringLiteral("huge.ui:1:1: error: cannot read the form: it is larger than 16777216 bytes"));
    QVERIFY2(lines.at(3).startsWith(QLatin1String("junk.ui:1:")) && lines.at(3).contains(QLatin1String("error: not")),
             qPrintable(lines.at(3)));
}

void TestFormsCheck::commandLine()
{
    // Returns the exit code, or -1 if the tool does not finish within 30 s. Stdout is kept only
    // when out is given.
    auto run = [](const QStringList& arguments, QByteArray* out = nullptr) {
        QProcess tool;
        tool.start(QStringLiteral(KX_FORMS_TOOL), arguments);
        if (!tool.waitForFinished(30000))
            return -1;
        if (out)
            *out = tool.readAllStandardOutput();
        return tool.exitCode();
    };
    QByteArray out;
    // Exit codes are 0 for a clean directory, with nothing on stdout; 1 when problems are found, a
    // warning being enough; and 2 for a missing directory, an unknown option or an unknown
    // command.
    QCOMPARE(run({ "check", KX_SOURCE_ROOT "/examples/demo/ui" }, &out), 0);
    QCOMPARE(out, QByteArray());
    QCOMPARE(run({ "--help" }, &out), 0);
    QVERIFY(out.contains("kxforms check"));
    QCOMPARE(run({ "check", "/nonexistent/ui" }), 2);
    QCOMPARE(run({ "check", "--no-such-option" }), 2);
    QCOMPARE(run({ "inspect" }), 2);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.filePath("main.ui"), form("  <widget class=\"QLabel\" name=\"v\"/>\n  <widget class=\"QLabel\" name=\"v\"/>\n").toUtf8());
    QCOMPARE(run({ "check", dir.path() }, &out), 1);
    // Text output names the file by its full path and ends each line with a newline.
    QCOMPARE(out, dir.filePath("main.ui").toUtf8() + ":6:3: warning: duplicate object name 'v' (also on line 5): look-ups by name find both\n");
    QCOMPARE(run({ "check", "--json", dir.path() }, &out), 1);
    // With --json and a single problem, stdout parses as one object carrying file, line, column
    // and severity.
    const QJsonObject problem = QJsonDocument::fromJson(out).object();
    QCOMPARE(problem.value("file").toString(), dir.filePath("main.ui"));
    QCOMPARE(problem.value("line").toInt(), 6);
    QCOMPARE(problem.value("column").toInt(), 3);
    QCOMPARE(problem.value("severity").toString(), QStringLiteral("warning"));
}

// The guide is where form designers look names up: a name the shell reads but the
// guide does not list is as good as missing.
void TestFormsCheck::everyNameDocumented()
{
    QFile guide(QStringLiteral(KX_SOURCE_ROOT "/docs/form-designer-guide.md"));
    QVERIFY(guide.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(guide.readAll());
    QStringList missing;
    for (const QKxReservedName& row : QKxReservedNames::All()) {
        // A name counts as listed only inside backticks, as a code span. All missing names are
        // collected, so one failure shows every one of them.
        if (!text.contains(QLatin1Char('`') + QLatin1String(row.name) + QLatin1Char('`')))
            missing.append(QLatin1String(row.name));
    }
    QCOMPARE(missing, QStringList());
}

// The description's languages, each fixture with one fault: the ui directory lies in a
// product directory whose i18n/ holds de.ts (a source tree, before lrelease).
void TestFormsCheck::languages_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("expected");
    // Column 43 is the quote of the key german. The key of default sits in column 16, as the next
    // row reports.
    QTest::newRow("code not well formed")
        << R"({"languages": {"default": "en", "files": {"german": "de.qm"}}})"
        << "app.json:1:43: error: 'german' is not a language code such as \"de\" or \"zh_CN\": the shell leaves it out";
    QTest::newRow("default not a code")
        << R"({"languages": {"default": "English", "files": {"de": "de.qm"}}})"
        << "app.json:1:16: error: the default language must be a language code such as \"en\" or \"zh_CN\"";
    QTest::newRow("file outside i18n")
        << R"({"languages": {"default": "en", "files": {"de": "../ui/main.qm"}}})"
        << "app.json:1:43: error: the file of 'de' must be a file name in i18n/";
    // de.qm counts as present even though only i18n/de.ts exists, so only fr.qm, at column 58, is
    // reported.
    QTest::newRow("file missing")
        << R"({"languages": {"default": "en", "files": {"de": "de.qm", "fr": "fr.qm"}}})"
        << "app.json:1:58: error: the file of 'fr', i18n/fr.qm, cannot be read: it does not exist";
    QTest::newRow("unknown member")
        << R"({"languages": {"default": "en", "files": {"de": "de.qm"}, "defualt": "de"}})"
        << "app.json:1:59: warning: unknown member 'defualt': the shell does not read it (did you mean 'default'?)";
    // When languages is given, a user i18n member only draws a warning. The file value de, without
    // .qm, draws no line here.
    QTest::newRow("i18n beside languages")
        << R"({"languages": {"default": "en", "files": {"de": "de"}}, "user": {"i18n": "de.qm"}})"
        << "app.json:1:66: warning: 'i18n' is not used: the description names its 'languages'";
}

void TestFormsCheck::languages()
{
    QFETCH(QString, description);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // ui/ and i18n/ are siblings under the temporary product directory, and app.json lives in ui/.
    QVERIFY(QDir(dir.path()).mkpath("ui") && QDir(dir.path()).mkpath("i18n"));
    writeFile(dir.filePath("ui/main.ui"), form(QString()).toUtf8());
    writeFile(dir.filePath("ui/app.json"), description.toUtf8());
    writeFile(dir.filePath("i18n/de.ts"), "<TS version=\"2.1\" language=\"de\"></TS>\n");
    QCOMPARE(check(dir.filePath("ui")), QStringList{ expected });
}

// With --translations: a text the language's file lacks is one warning for that
// language; translated texts, texts marked notr and names in reserved properties are not.
void TestFormsCheck::untranslatedTexts()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkpath("ui") && QDir(dir.path()).mkpath("i18n"));
    writeFile(dir.filePath("ui/app.json"), R"({"languages": {"default": "en", "files": {"de": "de.qm"}}})");
    writeFile(dir.filePath("ui/main.ui"),
              form("  <widget class=\"QPushButton\" name=\"b\">\n"
                   "   <property name=\"text\"><string>Hello</string></property>\n"
                   "   <property name=\"toolTip\"><string>World</string></property>\n"
                   "   <property name=\"whatsThis\"><string notr=\"true\">ID-7</string></property>\n"
                   "   <property name=\"kx_prop_string_clicked_to_open_ui_file\" stdset=\"0\"><string>main</string></property>\n"
                   "  </widget>\n")
                  .toUtf8());
    writeFile(dir.filePath("i18n/de.ts"),
              "<TS version=\"2.1\" language=\"de\"><context><name>F</name>"
              "<message><source>Hello</source><translation>Hallo</translation></message>"
              "<message><source>World</source><translation type=\"unfinished\">Welt</translation></message>"
              "</context></TS>\n");
    // Without SetTranslations, no text is checked against the language files, so the same
    // directory yields nothing.
    QCOMPARE(check(dir.filePath("ui")), QStringList());
    QKxFormsChecker checker(dir.filePath("ui"));
    checker.SetTranslations(true);
    QStringList lines;
    for (const QKxFormsProblem& problem : checker.CheckAll())
        lines.append(QKxFormsChecker::Format(problem, QString()));
    QCOMPARE(lines, QStringList{ "main.ui:7:36: warning: not translated into de (i18n/de.qm): \"World\"" });
}

// The staged demo, with its compiled files: German translates every text of every form.
void TestFormsCheck::demoGermanComplete()
{
    const QString ui = QStringLiteral(KX_STAGE_DIR "/ui");
    // The test is skipped when the compiled German file is absent.
    if (!QFile::exists(QStringLiteral(KX_STAGE_DIR "/i18n/demo_de.qm")))
        QSKIP("the demo is not built in this tree");
    QKxFormsChecker checker(ui);
    checker.SetTranslations(true);
    QStringList german;
    for (const QKxFormsProblem& problem : checker.CheckAll()) {
        // Any error fails the test at once. Warnings pass unless they are German translation
        // warnings.
        QVERIFY2(!problem.error, qPrintable(QKxFormsChecker::Format(problem, QString())));
        // The space after de keeps codes that only start with de, such as de_CH, from matching.
        if (problem.text.contains(QLatin1String("into de ")))
            german.append(QKxFormsChecker::Format(problem, QString()));
    }
    QVERIFY2(german.isEmpty(), qPrintable(german.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestFormsCheck)
#include "tst_formscheck.moc"
