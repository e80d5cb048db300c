// SPDX-License-Identifier: MIT
// kxforms preview: the form is built again when an editor replaces its file or an
// included file by a rename, keeps its place and typed values, and survives a save
// that is not a form.
#include "qkxformspreview.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

QByteArray form(const QString& body)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<ui version=\"4.0\">\n"
                          " <class>F</class>\n"
                          " <widget class=\"QWidget\" name=\"F\">\n"
                          "  <layout class=\"QVBoxLayout\" name=\"layout\">\n%1"
                          "  </layout>\n"
                          " </widget>\n"
                          "</ui>\n")
        .arg(body)
        .toUtf8();
}

QString item(const QString& className, const QString& name)
{
    return QStringLiteral("   <item><widget class=\"%1\" name=\"%2\"/></item>\n").arg(className, name);
}

// What an editor's atomic save does: write a new file beside, rename it over the old.
void replaceByRename(const QString& path, const QByteArray& data)
{
    const QString temporary = path + QStringLiteral(".saving");
    QFile file(temporary);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), qint64(data.size()));
    file.close();
    QVERIFY(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) == 0);
}

} // namespace

class TestFormsPreview : public QObject
{
    Q_OBJECT
public:
    explicit TestFormsPreview(QKxFormsPreviewApplication* app)
        : m_app(app)
    {
    }

private slots:
    void rebuildsAfterRenameKeepingValues();
    void problemPageReadableWhateverTheStyleSheet_data();
    void problemPageReadableWhateverTheStyleSheet();
    void styleSheet_data();
    void styleSheet();

private:
    QKxFormsPreviewApplication* m_app;
};

// The ui directory's app.css goes through the regular-file guard: a FIFO in its place
// gives a warning, not a preview that waits for a writer forever.
void TestFormsPreview::styleSheet_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::addColumn<QString>("styleSheet");
    QTest::addRow("style sheet") << false << "QLineEdit { color: red; }";
    QTest::addRow("FIFO") << true << "";
}

void TestFormsPreview::styleSheet()
{
    QFETCH(bool, fifo);
    QFETCH(QString, styleSheet);
    QTemporaryDir dir;
    const QString css = dir.filePath(QStringLiteral("app.css"));
    if (fifo) {
        QVERIFY(::mkfifo(QFile::encodeName(css).constData(), 0600) == 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Style sheet .*app\\.css not used: it is not a regular file$")));
    } else {
        replaceByRename(css, styleSheet.toUtf8());
    }
    m_app->UseUiDirectory(dir.path());
    QCOMPARE(m_app->styleSheet(), styleSheet);
    m_app->setStyleSheet(QString());
}

void TestFormsPreview::rebuildsAfterRenameKeepingValues()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("station.ui"));
    replaceByRename(dir.filePath(QStringLiteral("panel.ui")), form(item("QPushButton", "button_panel")));
    replaceByRename(path, form(item("QLineEdit", "edit_operator") + item("QWidget", "WIDGET_UI_FILE_panel")));

    m_app->UseUiDirectory(dir.path());
    QKxFormsPreview preview(m_app, path, 0, QStringLiteral("kxshell"));
    QSignalSpy rebuilt(&preview, &QKxFormsPreview::sgRebuilt);
    preview.Build();
    QPointer<QWidget> first = preview.Form();
    QVERIFY(first);
    QVERIFY(first->findChild<QPushButton*>(QStringLiteral("WIDGET_UI_FILE_panel")) == nullptr);
    first->findChild<QLineEdit*>(QStringLiteral("edit_operator"))->setText(QStringLiteral("typed before the save"));
    first->setGeometry(40, 50, 333, 222);
    const QRect place = first->geometry();

    // The form gains a label: built again, the typed text and the place survive.
    replaceByRename(path, form(item("QLabel", "label_new") + item("QLineEdit", "edit_operator")
                               + item("QWidget", "WIDGET_UI_FILE_panel")));
    QVERIFY(rebuilt.wait(5000));
    QWidget* second = preview.Form();
    QVERIFY(second && second != first.data());
    QVERIFY(second->findChild<QWidget*>(QStringLiteral("label_new")));
    QCOMPARE(second->findChild<QLineEdit*>(QStringLiteral("edit_operator"))->text(), QStringLiteral("typed before the save"));
    QCOMPARE(second->geometry(), place);
    QVERIFY(second->findChild<QWidget*>(QStringLiteral("WIDGET_UI_FILE_panel"))->findChild<QPushButton*>(QStringLiteral("button_panel")));

    // An included file replaced by rename is watched too (the watch survived the
    // first rename of the form).
    replaceByRename(dir.filePath(QStringLiteral("panel.ui")), form(item("QPushButton", "button_panel_renamed")));
    QVERIFY(rebuilt.wait(5000));
    QVERIFY(preview.Form()->findChild<QPushButton*>(QStringLiteral("button_panel_renamed")));

    // A broken save: the problem, as check words it, in a window where the form was.
    replaceByRename(path, "<ui version=\"4.0\">\n <widget class=\"QWidget\" name=\"F\">\n</ui>\n");
    QVERIFY(rebuilt.wait(5000));
    QVERIFY(!preview.Form());
    QVERIFY(preview.ProblemView() && preview.ProblemView()->isVisible());
    const QString text = preview.ProblemView()->toPlainText();
    QVERIFY2(text.startsWith(QDir::cleanPath(path) + QStringLiteral(":3:")) && text.contains(QLatin1String(": error: not valid XML")),
             qPrintable(text));
    QCOMPARE(preview.ProblemView()->geometry(), place);

    // The next good save shows the form again with the value typed before.
    replaceByRename(path, form(item("QLineEdit", "edit_operator")));
    QVERIFY(rebuilt.wait(5000));
    QVERIFY(preview.Form());
    QVERIFY(!preview.ProblemView()->isVisible());
    QCOMPARE(preview.Form()->findChild<QLineEdit*>(QStringLiteral("edit_operator"))->text(), QStringLiteral("typed before the save"));
    QCOMPARE(preview.Form()->geometry(), place);
}

void TestFormsPreview::problemPageReadableWhateverTheStyleSheet_data()
{
    QTest::addColumn<QByteArray>("css");
    QFile demo(QStringLiteral(KX_SOURCE_ROOT "/examples/demo/ui/app.css"));
    QVERIFY(demo.open(QIODevice::ReadOnly));
    QTest::newRow("the demo's dark theme") << demo.readAll();
    QTest::newRow("white on white, tiny") << QByteArray("* { color: white; background: white; font-size: 2px; }\n"
                                                        "QPlainTextEdit { color: #fafafa; font-size: 1px; }\n");
    QTest::newRow("dark page, dark text") << QByteArray("QWidget { background: black; color: #101010; }");
}

// A broken save shows its problem as dark text on a light page, large enough to read,
// whatever the product's app.css says.
void TestFormsPreview::problemPageReadableWhateverTheStyleSheet()
{
    QFETCH(QByteArray, css);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    replaceByRename(dir.filePath(QStringLiteral("app.css")), css);
    const QString path = dir.filePath(QStringLiteral("broken.ui"));
    replaceByRename(path, "<ui version=\"4.0\">\n <widget class=\"QWidget\" name=\"F\">\n</ui>\n");
    m_app->UseUiDirectory(dir.path());
    QVERIFY(!m_app->styleSheet().isEmpty());

    QKxFormsPreview preview(m_app, path, 0, QStringLiteral("kxshell"));
    preview.Build();
    QPlainTextEdit* page = preview.ProblemView();
    QVERIFY(page && page->isVisible());
    const QImage image = page->viewport()->grab().toImage();
    m_app->setStyleSheet(QString());

    int dark = 0;
    int light = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int gray = qGray(image.pixel(x, y));
            dark += gray < 80;
            light += gray > 230;
        }
    }
    // A light page, and a line of text of a readable size on it.
    QVERIFY2(light > image.width() * image.height() / 2, qPrintable(QString::number(light)));
    QVERIFY2(dark > 300, qPrintable(QString::number(dark)));
}

int main(int argc, char** argv)
{
    QKxFormsPreviewFilter filter;
    QKxFormsPreviewApplication app(&filter, argc, argv);
    TestFormsPreview test(&app);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_formspreview.moc"
