// SPDX-License-Identifier: MIT
// The Designer plug-in inside a form editor put together from Designer's own components:
// properties set through "Shell properties..." land in the saved form with the shell's
// types, pass the check and work in the shell's loader; undo takes them back; values
// naming nothing are refused; the widget-box group makes forms any loader reads; the
// check window lists the directory's problems and selects the object of a line.
#include "behaviours/qkxlevelgate.h"
#include "behaviours/qkxreservednames.h"
#include "qkxformschecker.h"
#include "qkxformspreview.h"
#include "qkxshellcheckwindow.h"
#include "qkxshelldesigner.h"
#include "qkxshellpropertiesdialog.h"
#include "qkxshellwidgetbox.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QDesignerActionEditorInterface>
#include <QDesignerComponents>
#include <QtUiPlugin/QDesignerCustomWidgetCollectionInterface>
#include <QDesignerFormEditorInterface>
#include <QDesignerFormEditorPluginInterface>
#include <QDesignerFormWindowCursorInterface>
#include <QDesignerFormWindowInterface>
#include <QDesignerFormWindowManagerInterface>
#include <QDesignerIntegration>
#include <QDesignerObjectInspectorInterface>
#include <QDesignerPropertyEditorInterface>
#include <QDesignerTaskMenuExtension>
#include <QDesignerWidgetBoxInterface>
#include <QExtensionManager>
#include <QFile>
#include <QGraphicsView>
#include <QLineEdit>
#include <QListWidget>
#include <QPluginLoader>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUiLoader>
#include <QUndoStack>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// The body is placed inside a vertical layout; %2 supplies both the class name and the top-level
// widget's name, so form("...", "Settings") gives a QWidget named Settings.
QByteArray form(const QString& body, const QString& className = QStringLiteral("Main"))
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<ui version=\"4.0\">\n"
                          " <class>%2</class>\n"
                          " <widget class=\"QWidget\" name=\"%2\">\n"
                          "  <layout class=\"QVBoxLayout\" name=\"layout\">\n%1"
                          "  </layout>\n"
                          " </widget>\n"
                          "</ui>\n")
        .arg(body, className)
        .toUtf8();
}

QString item(const QString& className, const QString& name, const QString& properties = QString())
{
    // One layout item; the optional text is raw XML placed inside the widget element, such as
    // properties or combo box items.
    return QStringLiteral("   <item><widget class=\"%1\" name=\"%2\">%3</widget></item>\n").arg(className, name, properties);
}

QString boolProperty(const QString& name)
{
    return QStringLiteral("<property name=\"%1\"><bool>true</bool></property>").arg(name);
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // True only when the file opens and every byte is written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// name -> (value tag, value text) of the properties of one object in a saved form.
QMap<QString, QPair<QString, QString>> savedProperties(const QString& xml, const QString& object)
{
    // Collects only the direct properties of the first element named object; properties of its
    // child widgets sit deeper and are skipped.
    QMap<QString, QPair<QString, QString>> properties;
    QXmlStreamReader reader(xml);
    // 1 is the object's own element, 2 its direct children such as property, 3 a property's value
    // element.
    int depth = 0; // of the object's element, while inside it
    QString property;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            // Depth is raised before the checks, so the object's element itself, found at depth 0,
            // is set to 1 rather than raised.
            if (depth > 0)
                ++depth;
            const bool element = reader.name() == QLatin1String("widget") || reader.name() == QLatin1String("action");
            if (depth == 0 && element && reader.attributes().value(QLatin1String("name")) == object) {
                depth = 1;
            } else if (depth == 2 && reader.name() == QLatin1String("property")) {
                property = reader.attributes().value(QLatin1String("name")).toString();
            } else if (depth == 3 && !property.isEmpty()) {
                const QString tag = reader.name().toString();
                QString text;
                if (tag == QLatin1String("stringlist")) {
                    QStringList entries;
                    // readNextStartElement walks the <string> entries and stops at </stringlist>,
                    // so {"1","5"} is stored as "1|5".
                    while (reader.readNextStartElement())
                        entries.append(reader.readElementText());
                    text = entries.join(QLatin1Char('|'));
                } else {
                    text = reader.readElementText();
                }
                // readElementText consumed the value's end tag, so that end is never seen as an
                // event and depth is lowered here instead.
                --depth;
                properties.insert(property, { tag, text });
            }
        } else if (reader.isEndElement() && depth > 0) {
            --depth;
            if (depth == 1)
                property.clear();
        }
    }
    return properties;
}

} // namespace

class TestDesignerPlugin : public QObject
{
    Q_OBJECT
public:
    explicit TestDesignerPlugin(QKxFormsPreviewApplication* app)
        : m_app(app)
    {
    }

private slots:
    void initTestCase();
    void pluginLibraryLoads();
    void propertiesSetThroughDesigner();
    void valuesNamingNothingRefused_data();
    void valuesNamingNothingRefused();
    void offersOnlyWhatActsOnTheClass();
    void widgetBoxGroupMakesPlainForms();
    void checkWindowListsAndSelects();
    void cleanupTestCase();

private:
    QDesignerFormWindowInterface* OpenForm(const QString& path);
    void CloseForm(QDesignerFormWindowInterface* window);

    // Not owned: created in main and used to preview forms the way the shell loads them.
    QKxFormsPreviewApplication* m_app;
    // Created in initTestCase with the test object as parent.
    QDesignerFormEditorInterface* m_core = nullptr;
    QKxShellDesigner* m_shell = nullptr;
    // One directory for all tests; propertiesSetThroughDesigner rewrites main.ui there, and the
    // tests that run after it open that saved version.
    QTemporaryDir m_dir;
};

void TestDesignerPlugin::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Designer's resources are registered before any component is created.
    QDesignerComponents::initializeResources();
    m_core = QDesignerComponents::createFormEditor(this);
    QVERIFY(m_core);
    // The tool windows are created without a parent, so cleanupTestCase deletes them itself.
    m_core->setWidgetBox(QDesignerComponents::createWidgetBox(m_core, nullptr));
    m_core->setPropertyEditor(QDesignerComponents::createPropertyEditor(m_core, nullptr));
    m_core->setObjectInspector(QDesignerComponents::createObjectInspector(m_core, nullptr));
    m_core->setActionEditor(QDesignerComponents::createActionEditor(m_core, nullptr));
    new QDesignerIntegration(m_core, this);
    // What the plug-in's initialize() does in Designer.
    m_shell = QKxShellDesigner::Install(m_core);
    // A second Install on the same core returns the shell already installed and makes no new one.
    QCOMPARE(QKxShellDesigner::Install(m_core), m_shell);

    // Maps form keys to files; "settings" is the key the dialog must offer for the open-on-click
    // property.
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("app.json")),
                      R"({ "widgets": { "main": "main.ui", "settings": "form_settings.ui" } })"));
    // slider_speed here is the widget name later offered for the line edit's slide property.
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("form_settings.ui")),
                      form(item(QStringLiteral("QLabel"), QStringLiteral("label_settings"))
                               + item(QStringLiteral("QSlider"), QStringLiteral("slider_speed")),
                           QStringLiteral("Settings"))));
    // The button starts with stay_on_top set, so the property test has something to unset, and the
    // combo has two items.
    QVERIFY(writeFile(m_dir.filePath(QStringLiteral("main.ui")),
                      form(item(QStringLiteral("QPushButton"), QStringLiteral("button_open"),
                                boolProperty(QStringLiteral("kx_prop_bool_stay_on_top")))
                           + item(QStringLiteral("QComboBox"), QStringLiteral("combo_mode"),
                                  QStringLiteral("<item><property name=\"text\"><string>slow</string></property></item>"
                                                 "<item><property name=\"text\"><string>fast</string></property></item>"))
                           + item(QStringLiteral("QLineEdit"), QStringLiteral("edit_speed")))));
}

void TestDesignerPlugin::cleanupTestCase()
{
    // The form windows have no parent either: what closing them in Designer does.
    QDesignerFormWindowManagerInterface* manager = m_core->formWindowManager();
    // Index 0 each time, because closing a form removes it from the manager and shifts the rest
    // down.
    while (manager->formWindowCount() > 0)
        CloseForm(manager->formWindow(0));
    // The tool windows have no parent (Designer's main window owns them); the core holds
    // them by guarded pointers, so deleting them here is what Designer does at exit.
    delete m_core->actionEditor();
    delete m_core->objectInspector();
    delete m_core->propertyEditor();
    delete m_core->widgetBox();
}

void TestDesignerPlugin::CloseForm(QDesignerFormWindowInterface* window)
{
    // The manager lets go of the window before it is deleted.
    m_core->formWindowManager()->removeFormWindow(window);
    delete window;
}

QDesignerFormWindowInterface* TestDesignerPlugin::OpenForm(const QString& path)
{
    QDesignerFormWindowManagerInterface* manager = m_core->formWindowManager();
    // Created without a parent, so CloseForm is what deletes it.
    QDesignerFormWindowInterface* window = manager->createFormWindow(nullptr);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QString error;
    // Designer parses the file into the window; on failure the parser's error text is logged and
    // the caller gets null.
    if (!window->setContents(&file, &error)) {
        qWarning() << error;
        return nullptr;
    }
    // The window remembers its file and is made the active form window.
    window->setFileName(path);
    manager->setActiveFormWindow(window);
    return window;
}

// The library Designer loads: a widget collection and a form-editor plug-in in one.
void TestDesignerPlugin::pluginLibraryLoads()
{
    // The library path comes from the KX_DESIGNER_PLUGIN build definition; the IID is read from
    // its metadata before the plug-in is instantiated.
    QPluginLoader loader(QStringLiteral(KX_DESIGNER_PLUGIN));
    QCOMPARE(loader.metaData().value(QStringLiteral("IID")).toString(),
             QStringLiteral("org.qt-project.Qt.QDesignerCustomWidgetCollectionInterface"));
    QObject* root = loader.instance();
    QVERIFY2(root, qPrintable(loader.errorString()));
    // One root object answers as both the widget collection and the form-editor plug-in.
    QVERIFY(qobject_cast<QDesignerCustomWidgetCollectionInterface*>(root));
    QVERIFY(qobject_cast<QDesignerFormEditorPluginInterface*>(root));
}

// An int, a string list and a string naming a form key set, one property removed, all
// through the dialog and Designer's undo stack; the saved form has exactly those, the
// check finds nothing and the shell's loader gives them their behaviour.
void TestDesignerPlugin::propertiesSetThroughDesigner()
{
    const QString path = m_dir.filePath(QStringLiteral("main.ui"));
    QDesignerFormWindowInterface* window = OpenForm(path);
    QVERIFY(window);
    QWidget* root = window->mainContainer();
    auto* button = root->findChild<QPushButton*>(QStringLiteral("button_open"));
    auto* combo = root->findChild<QComboBox*>(QStringLiteral("combo_mode"));
    QVERIFY(button && combo);
    // The selection is cleared and then the button alone is selected, so the cursor's current
    // widget is the button.
    window->clearSelection(false);
    window->selectWidget(button, true);
    QCOMPARE(window->cursor()->current(), button);

    // The context menu of the widget offers the entry.
    auto* menu = qt_extension<QDesignerTaskMenuExtension*>(m_core->extensionManager(), button);
    QVERIFY(menu);
    QStringList entries;
    for (QAction* action : menu->taskActions())
        entries.append(action->text());
    QVERIFY2(entries.contains(QStringLiteral("Shell properties...")), qPrintable(entries.join(',')));

    QUndoStack* history = window->commandHistory();
    // Taken before any dialog is applied, so the number of undo steps the dialogs add can be
    // counted.
    const int undoBefore = history->index();
    {
        QScopedPointer<QKxShellPropertiesDialog> dialog(m_shell->CreatePropertiesDialog(button));
        QVERIFY(dialog);
        // The choices for the open-on-click property include the form keys listed in app.json.
        QVERIFY(dialog->Choices(QStringLiteral("kx_prop_string_clicked_to_open_ui_file")).contains(QStringLiteral("settings")));
        QVERIFY(dialog->SetValue(QStringLiteral("kx_prop_int_user_level"), 3));
        QVERIFY(dialog->SetValue(QStringLiteral("kx_prop_string_clicked_to_open_ui_file"), QStringLiteral("settings")));
        // Removes the stay_on_top property that initTestCase wrote into the form.
        QVERIFY(dialog->Unset(QStringLiteral("kx_prop_bool_stay_on_top")));
        QString error;
        QVERIFY2(dialog->Apply(&error), qPrintable(error));
    }
    {
        QScopedPointer<QKxShellPropertiesDialog> dialog(m_shell->CreatePropertiesDialog(combo));
        QVERIFY(dialog->SetValue(QStringLiteral("kx_prop_stringlist_combobox_values"), QStringList{ "1", "5" }));
        QVERIFY(dialog->Apply());
    }
    // One undo step per dialog, and undo and redo move the property editor's object.
    // One undo step per dialog; undo and redo take the form back and forth.
    QCOMPARE(history->index(), undoBefore + 2);
    // Two undos return to the form as opened: stay_on_top is back, and neither new property is
    // present.
    history->undo();
    history->undo();
    const QString undone = window->contents();
    QCOMPARE(savedProperties(undone, QStringLiteral("button_open")).value(QStringLiteral("kx_prop_bool_stay_on_top")),
             qMakePair(QStringLiteral("bool"), QStringLiteral("true")));
    QVERIFY(!savedProperties(undone, QStringLiteral("button_open")).contains(QStringLiteral("kx_prop_int_user_level")));
    QVERIFY(!savedProperties(undone, QStringLiteral("combo_mode")).contains(QStringLiteral("kx_prop_stringlist_combobox_values")));
    history->redo();
    history->redo();

    const QString saved = window->contents();
    using Saved = QMap<QString, QPair<QString, QString>>;
    const Saved buttonProperties = savedProperties(saved, QStringLiteral("button_open"));
    // Designer saves an int as <number> and a string as <string>.
    Saved expected{ { "kx_prop_int_user_level", { "number", "3" } },
                    { "kx_prop_string_clicked_to_open_ui_file", { "string", "settings" } } };
    for (auto it = buttonProperties.constBegin(); it != buttonProperties.constEnd(); ++it) {
        // Only properties starting with kx_ are compared; Designer's own properties of the button
        // are skipped.
        if (!it.key().startsWith(QLatin1String("kx_")))
            continue;
        QVERIFY2(expected.contains(it.key()), qPrintable(it.key()));
        QCOMPARE(it.value(), expected.value(it.key()));
        expected.remove(it.key());
    }
    // Each expected property must have been seen, and no other kx_ property may be present, so the
    // unset one is gone from the saved form.
    QVERIFY2(expected.isEmpty(), qPrintable(expected.keys().join(',')));
    QCOMPARE(savedProperties(saved, QStringLiteral("combo_mode")).value(QStringLiteral("kx_prop_stringlist_combobox_values")),
             qMakePair(QStringLiteral("stringlist"), QStringLiteral("1|5")));

    // The saved form replaces main.ui on disk, so the checker and the preview read what Designer
    // would save.
    QVERIFY(writeFile(path, saved.toUtf8()));
    // The check runs over the whole directory, so form_settings.ui and app.json must pass as well.
    QKxFormsChecker checker(m_dir.path());
    const QVector<QKxFormsProblem> problems = checker.CheckAll();
    QStringList lines;
    for (const QKxFormsProblem& problem : problems)
        lines.append(QKxFormsChecker::Format(problem, m_dir.path()));
    QVERIFY2(problems.isEmpty(), qPrintable(lines.join('\n')));

    // The shell's loader: the combo's values, the level gate, the form opened on click.
    m_app->UseUiDirectory(m_dir.path());
    QKxFormsPreview preview(m_app, path, 0, QStringLiteral("kxshell"));
    preview.Build();
    QWidget* shown = preview.Form();
    QVERIFY(shown);
    auto* shownCombo = shown->findChild<QComboBox*>(QStringLiteral("combo_mode"));
    // Retried while the event loop runs; the values {"1","5"} become the items' data, so item 1
    // holds "5".
    QTRY_COMPARE(shownCombo->itemData(1).toString(), QStringLiteral("5"));
    auto* shownButton = shown->findChild<QPushButton*>(QStringLiteral("button_open"));
    // Level 2 is below the level 3 set on the button, so the button is disabled; at level 3 it is
    // enabled again.
    m_app->LevelGate()->UpdateWidgetsStateByLevel(2);
    QVERIFY(!shownButton->isEnabled());
    m_app->LevelGate()->UpdateWidgetsStateByLevel(3);
    QVERIFY(shownButton->isEnabled());
    // The click opens the form whose key is "settings", and the opened form records the name of
    // the object that opened it.
    shownButton->click();
    QWidget* opened = m_app->GetWidget(QStringLiteral("settings"));
    QVERIFY(opened && opened->isVisible());
    QCOMPARE(opened->property("kx_prop_string_opened_by_object").toString(), QStringLiteral("button_open"));
    opened->close();
    CloseForm(window);
}

void TestDesignerPlugin::valuesNamingNothingRefused_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QVariant>("value");
    // Each row names something that does not exist or is not allowed: a misspelled form key, a
    // misspelled widget name, a property meant for another class, a property the shell writes
    // itself, and a misspelled property name.
    QTest::newRow("form key of no file") << "button_open" << "kx_prop_string_clicked_to_open_ui_file" << QVariant("setings");
    QTest::newRow("widget of no form") << "edit_speed" << "kx_prop_string_edit_value_slide" << QVariant("slider_sped");
    QTest::newRow("not for this class") << "button_open" << "kx_prop_stringlist_combobox_values" << QVariant(QStringList{ "1" });
    QTest::newRow("written by the shell") << "button_open" << "kx_prop_string_opened_by_object" << QVariant("x");
    QTest::newRow("not in the table") << "button_open" << "kx_prop_bool_stay_ontop" << QVariant(true);
}

void TestDesignerPlugin::valuesNamingNothingRefused()
{
    QFETCH(QString, object);
    QFETCH(QString, property);
    QFETCH(QVariant, value);
    QDesignerFormWindowInterface* window = OpenForm(m_dir.filePath(QStringLiteral("main.ui")));
    QVERIFY(window);
    QObject* target = window->mainContainer()->findChild<QObject*>(object);
    QVERIFY(target);
    QScopedPointer<QKxShellPropertiesDialog> dialog(m_shell->CreatePropertiesDialog(target));
    // The undo count and the object's saved properties are taken before the refused value.
    const int before = window->commandHistory()->count();
    const auto properties = savedProperties(window->contents(), object);
    QVERIFY(!dialog->SetValue(property, value));
    // Apply still succeeds, but with nothing accepted it pushes no undo step and leaves the form
    // unchanged.
    QVERIFY(dialog->Apply());
    QCOMPARE(window->commandHistory()->count(), before);
    QCOMPARE(savedProperties(window->contents(), object), properties);
    dialog.reset(); // the dialog belongs to the form window
    CloseForm(window);
}

// The dialog lists what acts on the object's class, and a reserved object name taken by
// another object of the form is refused.
void TestDesignerPlugin::offersOnlyWhatActsOnTheClass()
{
    QDesignerFormWindowInterface* window = OpenForm(m_dir.filePath(QStringLiteral("main.ui")));
    QVERIFY(window);
    auto* edit = window->mainContainer()->findChild<QLineEdit*>(QStringLiteral("edit_speed"));
    auto* button = window->mainContainer()->findChild<QPushButton*>(QStringLiteral("button_open"));
    QStringList properties;
    // The dialog offers a line edit the slide property and the user level, but not the
    // open-on-click property.
    for (const QKxReservedName* row : QKxShellPropertiesDialog::PropertiesFor(edit))
        properties.append(QString::fromLatin1(row->name));
    QVERIFY(properties.contains(QStringLiteral("kx_prop_string_edit_value_slide")));
    QVERIFY(properties.contains(QStringLiteral("kx_prop_int_user_level")));
    QVERIFY(!properties.contains(QStringLiteral("kx_prop_string_clicked_to_open_ui_file")));

    QScopedPointer<QKxShellPropertiesDialog> dialog(m_shell->CreatePropertiesDialog(edit));
    // The choices for the slide property are widget names taken from the directory's other forms.
    QVERIFY(dialog->Choices(QStringLiteral("kx_prop_string_edit_value_slide")).contains(QStringLiteral("slider_speed")));
    QVERIFY(!dialog->SetObjectName(QStringLiteral("kx_global_button_login"))); // buttons only
    // A reserved name that suits a line edit is accepted, and Apply renames the widget at once.
    QVERIFY(dialog->SetObjectName(QStringLiteral("kx_edit_password")));
    QVERIFY(dialog->Apply());
    QCOMPARE(edit->objectName(), QStringLiteral("kx_edit_password"));

    QScopedPointer<QKxShellPropertiesDialog> second(m_shell->CreatePropertiesDialog(button));
    QVERIFY(second->SetObjectName(QStringLiteral("kx_global_button_login")));
    QVERIFY(second->Apply());
    // Undo takes back only the button's rename, so the button is "button_open" again; the line
    // edit's rename stays.
    window->commandHistory()->undo();
    QCOMPARE(button->objectName(), QStringLiteral("button_open"));
    // Both dialogs are destroyed before the form window is deleted.
    second.reset();
    dialog.reset();
    CloseForm(window);
}

// Every entry of the "Shell" group, put into a form in Designer and saved, is read by a
// plain QUiLoader into the class and name the shell acts on.
void TestDesignerPlugin::widgetBoxGroupMakesPlainForms()
{
    QDesignerWidgetBoxInterface* box = m_core->widgetBox();
    int group = -1;
    // If several categories matched, the last one found would be used.
    for (int i = 0; i < box->categoryCount(); ++i) {
        if (box->category(i).name() == QKxShellWidgetBox::GroupName())
            group = i;
    }
    QVERIFY(group >= 0);
    QCOMPARE(box->widgetCount(group), QKxShellWidgetBox::Entries().size());

    struct Expected
    {
        const char* name;
        const char* baseClass;
    };
    // In the same order as the entries the widget box lists, so expected[i] goes with entry i.
    const Expected expected[] = { { "camera_grid", "QWidget" },
                                  { "chart", "QWidget" },
                                  { "scene_view", "QGraphicsView" },
                                  { "WIDGET_UI_FILE_panel", "QWidget" } };
    const QVector<QKxShellWidgetBoxEntry> entries = QKxShellWidgetBox::Entries();
    for (int i = 0; i < entries.size(); ++i) {
        const QString dom = box->widget(group, i).domXml();
        // Splits the entry into its widget element and an optional customwidgets block. With
        // "<ui><widget .../><customwidgets>...</customwidgets></ui>", widget is "<widget .../>"
        // and custom is the block; with no block, widget runs up to "</ui>".
        const int widgetStart = dom.indexOf(QLatin1String("<widget"));
        const int widgetEnd = dom.indexOf(QLatin1String("<customwidgets>"));
        const QString widget = dom.mid(widgetStart, (widgetEnd < 0 ? dom.lastIndexOf(QLatin1String("</ui>")) : widgetEnd) - widgetStart);
        const QString custom = widgetEnd < 0 ? QString() : dom.mid(widgetEnd, dom.lastIndexOf(QLatin1String("</ui>")) - widgetEnd);
        // The widget becomes one layout item of a full form, and the custom block goes just before
        // "</ui>".
        QByteArray text = form(QStringLiteral("   <item>%1</item>\n").arg(widget));
        text.replace("</ui>", custom.toUtf8() + "</ui>");
        const QString path = m_dir.filePath(QStringLiteral("entry.ui"));
        QVERIFY(writeFile(path, text));
        QDesignerFormWindowInterface* window = OpenForm(path);
        QVERIFY2(window, text.constData());
        // The window's contents are what Designer would save for this entry.
        QByteArray saved = window->contents().toUtf8();
        CloseForm(window);

        QBuffer buffer(&saved);
        // A plain QUiLoader, without the shell's classes, must still build each entry with its
        // name and a standard base class.
        QUiLoader loader;
        QScopedPointer<QWidget> loaded(loader.load(&buffer));
        QVERIFY2(loaded, qPrintable(loader.errorString()));
        QWidget* made = loaded->findChild<QWidget*>(QLatin1String(expected[i].name));
        QVERIFY2(made, expected[i].name);
        QVERIFY2(made->inherits(expected[i].baseClass), made->metaObject()->className());
    }
    // Removed so the check window test does not find it in the directory.
    QFile::remove(m_dir.filePath(QStringLiteral("entry.ui")));
}

// The check window: the directory's lines, the form's first; a double click selects the
// object; a save on disk is read again.
void TestDesignerPlugin::checkWindowListsAndSelects()
{
    const QString path = m_dir.filePath(QStringLiteral("typo.ui"));
    // The button's property is misspelled, so the checker reports it for typo.ui.
    QVERIFY(writeFile(path, form(item(QStringLiteral("QLabel"), QStringLiteral("label_first"))
                                 + item(QStringLiteral("QPushButton"), QStringLiteral("button_typo"),
                                        boolProperty(QStringLiteral("kx_prop_bool_stay_ontop"))),
                                 QStringLiteral("Typo"))));
    QDesignerFormWindowInterface* window = OpenForm(path);
    QVERIFY(window);
    QKxShellCheckWindow* check = m_shell->CheckWindow();
    check->Refresh();
    QListWidget* lines = check->Lines();
    // At least one line is required; the first one must belong to this form and name the correct
    // property.
    QVERIFY(lines->count() >= 1);
    QListWidgetItem* first = lines->item(0);
    QVERIFY2(first->text().contains(QLatin1String("typo.ui:")) && first->text().contains(QLatin1String("kx_prop_bool_stay_on_top")),
             qPrintable(first->text()));

    window->clearSelection(false);
    // Selecting from the line makes the misspelled button the form's current widget.
    QVERIFY(check->SelectObjectOf(first));
    QCOMPARE(window->cursor()->current()->objectName(), QStringLiteral("button_typo"));

    // Saved without the mistake: the window reads the directory again by itself.
    QVERIFY(writeFile(path, form(item(QStringLiteral("QPushButton"), QStringLiteral("button_typo")), QStringLiteral("Typo"))));
    // No Refresh is called: the window notices the file change by itself, and zero lines means the
    // whole directory now passes.
    QTRY_COMPARE_WITH_TIMEOUT(lines->count(), 0, 5000);
    CloseForm(window);
    QFile::remove(path);
}

int main(int argc, char** argv)
{
    // The filter is declared first, so it is destroyed after the application that uses it; the
    // application is built before the test object, which is given a pointer to it.
    QKxFormsPreviewFilter filter;
    QKxFormsPreviewApplication app(&filter, argc, argv);
    TestDesignerPlugin test(&app);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_designerplugin.moc"
