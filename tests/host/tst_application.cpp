// SPDX-License-Identifier: MIT
// The application object built from different ui directories. Each case runs the helper
// program copied beside its own ui directory, since a process holds one application.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Each case copies the helper program into a row directory of its own, fills its ui directory,
// runs "kxhosthelper app" there and checks the JSON report the helper prints, with its standard
// error attached as "log".
class TestApplication : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void dllPaths_data();
    void dllPaths();
    void run_data();
    void run();

private:
    // Places the helper in a directory of its own with the given ui files (a null
    // content makes a directory of that name) and runs it there.
    QJsonObject runHelper(const QString& dir, const QMap<QString, QByteArray>& uiFiles, bool withUiDirectory = true);

    QTemporaryDir m_dir;
};

using UiFiles = QMap<QString, QByteArray>;

namespace {
// The smallest main form: one root widget and no children.
const QByteArray kMainUi = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Main</class>
 <widget class="QWidget" name="kx_main"/>
 <resources/>
</ui>
)";
// A main form with a camera grid placeholder.
const QByteArray kGridUi = R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Main</class>
 <widget class="QWidget" name="kx_main">
  <widget class="QWidget" name="grid"/>
 </widget>
 <resources/>
</ui>
)";
// Stands for a FIFO in place of the file.
const QByteArray kFifo = "<fifo>";
}

void TestApplication::initTestCase()
{
    // "back\\" in C++ makes a directory whose name ends in a backslash, an ordinary character on
    // this platform.
    QVERIFY(m_dir.isValid());
    // Directories the dll_paths cases name, relative ones under the helper's directory.
    for (const char* path : {"libs", "back\\", "slash/"})
        QVERIFY(QDir().mkpath(m_dir.filePath(QString::fromLatin1(path))));
}

// Returns an empty object on any failure (copy, FIFO, write, timeout, crash or a nonzero exit),
// which each case checks with isEmpty.
QJsonObject TestApplication::runHelper(const QString& dir, const QMap<QString, QByteArray>& uiFiles,
                                       bool withUiDirectory)
{
    const QString target = m_dir.filePath(dir);
    QDir().mkpath(target);
    const QString helper = target + QStringLiteral("/kxhosthelper");
    // QFile::copy does not overwrite an existing file, so a rerun in the same directory needs the
    // old copy gone.
    QFile::remove(helper);
    if (!QFile::copy(QStringLiteral(KX_HOST_HELPER), helper))
        return {};
    // Without the ui directory the writes below would fail, so rows that pass false give no files.
    if (withUiDirectory)
        QDir().mkpath(target + QStringLiteral("/ui"));
    for (auto it = uiFiles.constBegin(); it != uiFiles.constEnd(); ++it) {
        const QString path = target + QStringLiteral("/ui/") + it.key();
        // A default QByteArray is null while "" is not, so only QByteArray() turns into a
        // directory, as for the unreadable app.css row.
        if (it.value().isNull()) {
            QDir().mkpath(path);
            continue;
        }
        // Matched by content: a file whose content is exactly "<fifo>" can only ever become a
        // FIFO.
        if (it.value() == kFifo) {
            if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
                return {};
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(it.value());
    }

    QProcess process;
    // The helper runs inside its row directory, so "../libs" reaches the libs directory under
    // m_dir.
    process.setWorkingDirectory(target);
    process.start(helper, {QStringLiteral("app")});
    // A minute allows for a slow sanitizer build; the helper's standard error is printed to show
    // why it failed.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << process.readAllStandardError();
        return {};
    }
    // Standard output holds only the one report line; standard error is kept apart as the log.
    QJsonObject report = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    report.insert(QStringLiteral("log"), QString::fromUtf8(process.readAllStandardError()));
    return report;
}

// Every expected list ends with <app>, the application directory, which comes after all listed
// ones.
void TestApplication::dllPaths_data()
{
    // <dir> is the scratch directory; each case runs in <dir>/<row>/, which is appDir.
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QStringList>("expected");

    // The missing "none" is dropped; the existing "libs" gains a trailing slash.
    QTest::addRow("existing and missing directory")
        << QByteArray(R"({"dll_paths": ["<dir>/libs", "<dir>/none"]})")
        << QStringList{"<dir>/libs/", "<app>"};
    QTest::addRow("ends with a slash already")
        << QByteArray(R"({"dll_paths": ["<dir>/slash/"]})") << QStringList{"<dir>/slash/", "<app>"};
    // The JSON "back\\" reads as back\, which already counts as ending in a separator, so no slash
    // is added.
    QTest::addRow("ends with a backslash already")
        << QByteArray(R"({"dll_paths": ["<dir>/back\\"]})") << QStringList{"<dir>/back\\", "<app>"};
    // A relative entry stays relative, as written plus a slash.
    QTest::addRow("relative to the working directory")
        << QByteArray(R"({"dll_paths": ["../libs"]})") << QStringList{"../libs/", "<app>"};
    QTest::addRow("order kept")
        << QByteArray(R"({"dll_paths": ["<dir>/slash", "<dir>/libs"]})")
        << QStringList{"<dir>/slash/", "<dir>/libs/", "<app>"};
    // Non-string and empty entries name no directory; read as the empty string they
    // would make "/" the first library directory and the place of users.db.
    QTest::addRow("number entry") << QByteArray(R"({"dll_paths": [7]})") << QStringList{"<app>"};
    // Of these four entries only "<dir>/libs" names a directory.
    QTest::addRow("object and empty entries") << QByteArray(R"({"dll_paths": [{"a": 1}, "", null, "<dir>/libs"]})")
                                              << QStringList{"<dir>/libs/", "<app>"};
    QTest::addRow("empty array") << QByteArray(R"({"dll_paths": []})") << QStringList{"<app>"};
    QTest::addRow("no member") << QByteArray(R"({"widgets": {}})") << QStringList{"<app>"};
    QTest::addRow("not an array") << QByteArray(R"({"dll_paths": "<dir>/libs"})") << QStringList{"<app>"};
    // A description that does not parse gives no dll_paths, only <app>.
    QTest::addRow("malformed description") << QByteArray(R"({"dll_paths": ["<dir>/libs")") << QStringList{"<app>"};
}

void TestApplication::dllPaths()
{
    QFETCH(QByteArray, description);
    QFETCH(QStringList, expected);

    // Canonical, to match the appDir the helper reports even when the temporary path goes through
    // a symbolic link.
    const QString dir = QFileInfo(m_dir.path()).canonicalFilePath();
    // Row tags hold spaces and punctuation, so each row's directory is named from a hash of its
    // tag.
    const QString row = QStringLiteral("dll-") + QString::number(qHash(QTest::currentDataTag()));
    const QString app = dir + QLatin1Char('/') + row + QLatin1Char('/');
    // Placeholders are filled in before the description is written; expected is filled in after,
    // with the same values.
    description.replace("<dir>", dir.toUtf8());

    const QJsonObject report = runHelper(row, {{QStringLiteral("app.json"), description}});
    QVERIFY(!report.isEmpty());
    // appDir is the row directory and ends with '/'.
    QCOMPARE(report.value(QStringLiteral("appDir")).toString(), app);
    QStringList actual;
    for (const QJsonValue& value : report.value(QStringLiteral("dllPaths")).toArray())
        actual.append(value.toString());
    for (QString& path : expected)
        path.replace(QStringLiteral("<dir>"), dir).replace(QStringLiteral("<app>"), app);
    QCOMPARE(actual, expected);
}

void TestApplication::run_data()
{
    // A null file content stands for a directory of that name, kFifo for a FIFO. The log
    // must name the file, and say why (and where, for a file that does not parse).
    QTest::addColumn<bool>("withUiDirectory");
    QTest::addColumn<UiFiles>("files");
    QTest::addColumn<bool>("mainCreated");
    QTest::addColumn<QString>("styleSheet");
    QTest::addColumn<QString>("logged");

    using Files = UiFiles;
    const QByteArray css = "QWidget { color: red; }";
    // Maps the "grid" placeholder of kGridUi to cameras.json, so the camera grid reads that file.
    const QByteArray grid = R"({"extend_widgets": {"QKxCameraesWindow": {"grid": "cameras.json"}}})";
    QTest::addRow("main.ui and style sheet") << true
        << Files{{"app.json", "{}"}, {"main.ui", kMainUi}, {"app.css", css}} << true << QString::fromUtf8(css)
        << QString();
    // (?s) lets .* cross line ends; the pattern needs the app.json message before the main.ui one.
    QTest::addRow("no ui directory") << false << Files{} << false << QString()
        << "(?s)ui/app\\.json.*not found.*Cannot open form .*ui/main\\.ui.*does not exist";
    QTest::addRow("no main.ui") << true << Files{{"app.json", "{}"}} << false << QString()
        << "Cannot open form .*ui/main\\.ui.*does not exist";
    QTest::addRow("main mapped to a missing file") << true
        << Files{{"app.json", R"({"widgets": {"main": "nothing"}})"}, {"main.ui", kMainUi}} << false << QString()
        << "ui/nothing\\.ui.*does not exist";
    QTest::addRow("main.ui is not XML") << true << Files{{"main.ui", "this is { not xml"}} << false << QString()
        << "Cannot load form .*ui/main\\.ui.*line 1, column";
    // main is still created: a description that does not parse leaves main read from main.ui.
    QTest::addRow("malformed description, main.ui present") << true
        << Files{{"app.json", "{\"widgets\": "}, {"main.ui", kMainUi}} << true << QString()
        << "ui/app\\.json.*line 1, column";
    QTest::addRow("trailing comma in the description") << true
        << Files{{"app.json", "{\n  \"widgets\": {\"main\": \"main\"},\n}\n"}, {"main.ui", kMainUi}} << true
        << QString() << "ui/app\\.json.*line 3, column \\d";
    QTest::addRow("app.css cannot be read") << true
        << Files{{"main.ui", kMainUi}, {"app.css", QByteArray()}} << true << QString()
        << "ui/app\\.css.*a directory";
    QTest::addRow("app.css is a FIFO") << true << Files{{"main.ui", kMainUi}, {"app.css", kFifo}} << true
        << QString() << "ui/app\\.css.*not a regular file";
    QTest::addRow("app.json is a FIFO") << true << Files{{"main.ui", kMainUi}, {"app.json", kFifo}} << true
        << QString() << "ui/app\\.json.*not a regular file";
    QTest::addRow("main.ui is a FIFO") << true << Files{{"main.ui", kFifo}} << false << QString()
        << "ui/main\\.ui.*not a regular file";
    QTest::addRow("uiedit.json is a FIFO") << true << Files{{"main.ui", kMainUi}, {"uiedit.json", kFifo}} << true
        << QString() << "ui/uiedit\\.json.*not a regular file";
    QTest::addRow("camera grid configuration is a FIFO") << true
        << Files{{"app.json", grid}, {"main.ui", kGridUi}, {"cameras.json", kFifo}} << true << QString()
        << "ui/cameras\\.json.*not a regular file";
}

void TestApplication::run()
{
    QFETCH(bool, withUiDirectory);
    QFETCH(UiFiles, files);
    QFETCH(bool, mainCreated);
    QFETCH(QString, styleSheet);
    QFETCH(QString, logged);

    const QString row = QStringLiteral("run-") + QString::number(qHash(QTest::currentDataTag()));
    const QJsonObject report = runHelper(row, files, withUiDirectory);
    // An empty report means runHelper failed; its reason is in the warning printed above.
    QVERIFY2(!report.isEmpty(), "the helper must end normally");
    // Run ends with 0 both when it stops early and when the loop it reached quits.
    QCOMPARE(report.value(QStringLiteral("run")).toInt(-1), 0);
    QCOMPARE(report.value(QStringLiteral("main")).toBool(), mainCreated);
    QCOMPARE(report.value(QStringLiteral("styleSheet")).toString(), styleSheet);
    // The log tells how far the sequence got.
    const QString log = report.value(QStringLiteral("log")).toString();
    QVERIFY(log.contains(QStringLiteral("Get Main Widget")));
    // "App exec" appears only when a main widget was made, as the event loop is reached only then.
    QCOMPARE(log.contains(QStringLiteral("App exec")), mainCreated);
    if (!logged.isEmpty())
        QVERIFY2(QRegularExpression(logged).match(log).hasMatch(), qPrintable(log));
}

// The test process needs no GUI application; each helper makes its own.
QTEST_GUILESS_MAIN(TestApplication)
#include "tst_application.moc"
