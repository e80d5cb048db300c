// SPDX-License-Identifier: MIT
#include "qkxformstool.h"

#include "qkxformschecker.h"
#include "qkxformspreview.h"

#include "composition/qkxformmacros.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QProcess>
#include <QScreen>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <signal.h>

namespace {

// Exit statuses: 0 with no problem, 1 with problems or a start failure, 2 on wrong use.
const int kClean = 0;
const int kProblems = 1;
const int kWrongUse = 2;

void printError(const QString& text)
{
    std::fputs(("kxforms: " + text + '\n').toLocal8Bit().constData(), stderr);
}

// Wrong use prints the message and then the whole usage text to stderr.
int wrongUse(const QString& text)
{
    printError(text);
    std::fputs(QKxFormsTool::UsageText().toLocal8Bit().constData(), stderr);
    return kWrongUse;
}

// The Designer of the Qt this tool was built with: a Qt 5 form opened in a Qt 6
// Designer (or the other way) would be saved with the other version's widgets.
QString defaultDesigner()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QString bin = QLibraryInfo::path(QLibraryInfo::BinariesPath);
#else
    const QString bin = QLibraryInfo::location(QLibraryInfo::BinariesPath);
#endif
    const QString program = bin + QStringLiteral("/designer");
    // When Qt's binary directory has no executable designer, the bare name is left for the process
    // to look up through PATH.
    return QFileInfo(program).isExecutable() ? program : QStringLiteral("designer");
}

// The folder to add to the plug-in path of the Designer started, so that it finds the
// shell's plug-in in designer/ beside this program (a build tree's stage, /opt/kxshell);
// empty when there is none there or Designer has one in its own plug-in folder.
QString designerPluginPath()
{
    // Only the shell's own plug-in matters. Without it beside this program, nothing is added.
    const QString own = QCoreApplication::applicationDirPath();
    const QString plugin = QStringLiteral("/designer/libkxshelldesigner.so");
    if (!QFileInfo(own + plugin).isFile())
        return QString();
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QString system = QLibraryInfo::path(QLibraryInfo::PluginsPath);
#else
    const QString system = QLibraryInfo::location(QLibraryInfo::PluginsPath);
#endif
    // The program's own directory is returned rather than its designer/ folder, because Qt looks
    // for Designer plug-ins in the designer subfolder of each plug-in path. A copy already in Qt's
    // plug-in folder makes the addition unneeded.
    return QFileInfo(system + plugin).isFile() ? QString() : own;
}

// The Debian package that brings that Designer.
const char* designerPackage()
{
    // QT_VERSION_MAJOR is the Qt this tool was compiled against, so the package matches the
    // Designer chosen by default.
    return QT_VERSION_MAJOR == 5 ? "qttools5-dev-tools" : "designer-qt6";
}

// Each command adds only the options it accepts, so e.g. --level given to check is reported as
// unknown and ends with status 2.
struct Options
{
    QCommandLineOption json{ QStringLiteral("json") };
    QCommandLineOption translations{ QStringLiteral("translations") };
    QCommandLineOption app{ QStringLiteral("app"), QString(), QStringLiteral("NAME"), QStringLiteral("kxshell") };
    QCommandLineOption level{ QStringLiteral("level"), QString(), QStringLiteral("N") };
    QCommandLineOption module{ QStringLiteral("module"), QString(), QStringLiteral("NAME") };
    // The default Designer is worked out when the options are built, before any argument is
    // parsed.
    QCommandLineOption designer{ QStringLiteral("designer"), QString(), QStringLiteral("PROGRAM"), defaultDesigner() };
    QCommandLineOption macro{ QStringLiteral("macro"), QString(), QStringLiteral("NAME=VALUE") };
    QCommandLineOption help{ QStringList{ QStringLiteral("h"), QStringLiteral("help") } };
};

} // namespace

QString QKxFormsTool::UsageText()
{
    return QStringLiteral(
        "Usage: kxforms check [UI_DIR] [--json] [--app NAME] [--translations]\n"
        "       kxforms preview FILE.ui [--level N] [--module NAME] [--app NAME] [--macro NAME=VALUE]...\n"
        "       kxforms designer FILE.ui [--level N] [--module NAME] [--app NAME] [--macro NAME=VALUE]...\n"
        "                        [--designer PROGRAM]\n"
        "The form designer's tools for kxshell.\n"
        "\n"
        "Commands:\n"
        "  check     reads a ui directory the way the shell does and reports every problem as\n"
        "            file:line:column: error|warning: text; exit 0 when there is none, 1 when\n"
        "            there are, 2 on wrong use. UI_DIR defaults to ui/ beside this program.\n"
        "  preview   shows one form through the shell's own loader, filter and behaviours, and\n"
        "            shows it again on every save of the file or of a file it includes.\n"
        "  designer  opens the file in Qt Designer and the preview beside it; Designer gets\n"
        "            the shell's plug-in from designer/ beside this program.\n"
        "\n"
        "Options:\n"
        "  --json              one JSON object per problem and line instead of text\n"
        "  --app NAME          the application's name: its description is NAME.json when that\n"
        "                      exists, else app.json (default kxshell)\n"
        "  --translations      also warn, per language, of the forms' texts that the\n"
        "                      language's translation file does not translate\n"
        "  --level N           gate widgets by kx_prop_int_user_level as if level N were logged in\n"
        "  --module NAME       load this main module (a library name as main_dll would hold it,\n"
        "                      or a path to one); without it, no main module is loaded\n"
        "  --macro NAME=VALUE  preview the form with this value for its parameter ${NAME};\n"
        "                      repeat it for more parameters\n"
        "  --designer PROGRAM  the Qt Designer program (default: the Designer of the shell's Qt)\n"
        "  --help              show this text\n");
}

int QKxFormsTool::Check(const QStringList& arguments)
{
    Options options;
    QCommandLineParser parser;
    parser.addOptions({ options.json, options.app, options.translations, options.help });
    // The arguments include the command word itself, so positional[0] must be "check" and at most
    // one directory may follow it.
    if (!parser.parse(arguments))
        return wrongUse(parser.errorText());
    if (parser.isSet(options.help)) {
        std::fputs(UsageText().toLocal8Bit().constData(), stdout);
        return kClean;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.value(0) != QLatin1String("check") || positional.size() > 2)
        return wrongUse(positional.isEmpty() ? QStringLiteral("no command given")
                                             : QStringLiteral("unknown command or extra arguments: %1").arg(positional.join(' ')));

    QString directory = positional.value(1);
    // Without a directory, ui/ beside this program is checked.
    if (directory.isEmpty())
        directory = QCoreApplication::applicationDirPath() + QStringLiteral("/ui");
    // A missing or non-directory path is wrong use (2), not a problem (1).
    if (!QFileInfo(directory).isDir())
        return wrongUse(QStringLiteral("'%1' is not a directory").arg(directory));

    QKxFormsChecker checker(directory, parser.value(options.app));
    checker.SetTranslations(parser.isSet(options.translations));
    const QVector<QKxFormsProblem> problems = checker.CheckAll();
    for (const QKxFormsProblem& problem : problems) {
        const QByteArray line = parser.isSet(options.json) ? QKxFormsChecker::FormatJson(problem, directory)
                                                           : QKxFormsChecker::Format(problem, directory).toLocal8Bit();
        std::fputs(line.constData(), stdout);
        std::fputc('\n', stdout);
    }
    // Any finding, a warning included, makes the status 1.
    return problems.isEmpty() ? kClean : kProblems;
}

int QKxFormsTool::Preview(int& argc, char** argv, bool withDesigner)
{
    QKxFormsPreviewFilter filter;
    // The application must exist before QCoreApplication::arguments can be read below.
    QKxFormsPreviewApplication app(&filter, argc, argv);

    Options options;
    QCommandLineParser parser;
    parser.addOptions({ options.app, options.level, options.module, options.macro, options.help });
    // --designer exists only for the designer command. Given to preview, it makes the parse fail
    // as an unknown option.
    if (withDesigner)
        parser.addOption(options.designer);
    if (!parser.parse(QCoreApplication::arguments()))
        return wrongUse(parser.errorText());
    if (parser.isSet(options.help)) {
        std::fputs(UsageText().toLocal8Bit().constData(), stdout);
        return kClean;
    }
    const QStringList positional = parser.positionalArguments();
    // The command word and the file make exactly two positional arguments.
    if (positional.size() != 2)
        return wrongUse(QStringLiteral("%1 needs exactly one .ui file").arg(positional.value(0)));
    const QFileInfo form(positional.at(1));
    // The suffix test ignores case, so "Main.UI" is accepted.
    if (!form.fileName().endsWith(QLatin1String(".ui"), Qt::CaseInsensitive))
        return wrongUse(QStringLiteral("'%1' is not a .ui file").arg(positional.at(1)));
    if (!form.isFile())
        return wrongUse(QStringLiteral("'%1' does not exist").arg(positional.at(1)));
    int level = 0;
    if (parser.isSet(options.level)) {
        bool ok = false;
        level = parser.value(options.level).toInt(&ok);
        // Only whole numbers of 1 or more are accepted, e.g. "0", "-2" or "two" are rejected. An
        // absent option leaves 0, which means no gating.
        if (!ok || level < 1)
            return wrongUse(QStringLiteral("--level needs a whole number of 1 or more"));
    }

    QMap<QString, QString> macros;
    for (const QString& assignment : parser.values(options.macro)) {
        QString name;
        QString value;
        // A repeated name keeps the last value, because QMap::insert replaces the earlier one.
        if (!QKxFormMacros::ParseAssignment(assignment, &name, &value))
            return wrongUse(QStringLiteral("--macro needs NAME=VALUE with a parameter name, not '%1'").arg(assignment));
        macros.insert(name, value);
    }

    // The description is looked for under the application's name, as the shell does.
    const QString applicationName = parser.value(options.app);
    // The name is set before UseUiDirectory, because the container built there finds the
    // description under it.
    QCoreApplication::setApplicationName(applicationName);
    app.UseUiDirectory(form.absolutePath());

    if (parser.isSet(options.module)) {
        const QFileInfo module(parser.value(options.module));
        QStringList paths = app.DllPaths();
        // With a slash, the module's own directory is added to the search paths and only its file
        // name is passed on. For example, "build/libmain.so" adds "<absolute>/build/" and names
        // "libmain.so". A bare name is searched for only in the description's directories.
        if (parser.value(options.module).contains(QLatin1Char('/'))) {
            paths.append(module.absolutePath() + QLatin1Char('/'));
            filter.SetModuleName(module.fileName());
        } else {
            filter.SetModuleName(module.fileName());
        }
        // A module that fails to start ends the tool with status 1 before any window is shown.
        if (!filter.OnAppIn(paths)) {
            printError(QStringLiteral("the main module '%1' did not start").arg(parser.value(options.module)));
            return kProblems;
        }
    }

    QKxFormsPreview preview(&app, form.absoluteFilePath(), level, applicationName);
    preview.SetMacros(macros);
    QTimer designerWatch;
    if (withDesigner) {
        // The preview on the right half of the screen; Designer opens where it was
        // last, so it is put on the left half once and stays there.
        const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                              : QRect(0, 0, 1280, 800);
        const QString program = parser.value(options.designer);
        qint64 pid = 0;
        QProcess designer;
        designer.setProgram(program);
        designer.setArguments({ form.absoluteFilePath() });
        const QString pluginPath = designerPluginPath();
        if (!pluginPath.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            const QString inherited = environment.value(QStringLiteral("QT_PLUGIN_PATH"));
            // The shell's directory is put in front of any inherited plug-in path, with a colon
            // between them, so its plug-in is found first.
            environment.insert(QStringLiteral("QT_PLUGIN_PATH"),
                               inherited.isEmpty() ? pluginPath : pluginPath + QLatin1Char(':') + inherited);
            designer.setProcessEnvironment(environment);
        }
        // Detached: closing the preview must never end Designer with unsaved work in it.
        if (!designer.startDetached(&pid)) {
            printError(QStringLiteral("Qt Designer ('%1') could not be started; on Debian it comes with %2")
                           .arg(program, QLatin1String(designerPackage())));
            return kProblems;
        }
        // When Designer has ended, so has the loop.
        QObject::connect(&designerWatch, &QTimer::timeout, &app, [pid] {
            // Signal 0 only checks that the process exists. Only ESRCH, no such process, ends the
            // loop, so errors such as EPERM leave the preview running. The check runs once a
            // second.
            if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
                QCoreApplication::quit();
        });
        designerWatch.start(1000);
        // The preview's left edge goes to the middle of the screen, at its top, e.g. (960, 0) on a
        // 1920-wide screen at the origin.
        preview.SetFirstPlace(QPoint(screen.x() + screen.width() / 2, screen.y()));
    }
    // The first build runs before the event loop, so a broken form shows its problem window at
    // once.
    preview.Build();
    const int result = app.exec();
    // OnAppOut is called only when the module option was given, and that is the only case in which
    // OnAppIn succeeded.
    if (parser.isSet(options.module))
        filter.OnAppOut();
    return result;
}
