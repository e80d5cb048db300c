// SPDX-License-Identifier: MIT
// The loader against small real libraries laid out in directories beside the test.
#include "host/cdllmodule.h"
#include "host/qkxexefilter.h"
#include "host/qkxmodulebinary.h"

#include <QCoreApplication>
#include <QDir>
#include <QtTest>

#include <dlfcn.h>
#include <elf.h>
#include <sys/stat.h>

namespace {
using ProbeLoader = CDllModule<int, int>;
// Debug line the loader logs each time CreateInstance cannot resolve the create export. Tests
// ignore it once per expected occurrence; an unexpected one fails the test.
const char* const kMissingCreate = "Failed to get the export init function in module init";
}

// Drives CDllModule over small libraries that report which copy was loaded through Probe_Create's
// value. It also covers the SDK version check, the Qt-major check read from the file, and the
// refusals made before dlopen.
class TestDllModule : public QObject
{
    Q_OBJECT

private slots:
    void search_data();
    void search();
    void missingCreateExport();
    void sdkVersion_data();
    void sdkVersion();
    void qtLibraryName_data();
    void qtLibraryName();
    void otherQtRefused_data();
    void otherQtRefused();
    void unreadableFiles();
    void refusedBeforeLoading_data();
    void refusedBeforeLoading();
    void unloadKeepsOtherLoaders();
};

// Each row names the directories to search, the base name, the directory the loader should settle
// on, and the value Probe_Create should return for the argument 7.
void TestDllModule::search_data()
{
    QTest::addColumn<QStringList>("dirs");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("chosen"); // the directory the loader settled on
    // Which copy answered: 1000 * library id + argument; 0 when nothing was created.
    QTest::addColumn<int>("created");

    // Every directory path ends in '/', so a path is built as directory plus file name.
    const QString here = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const QString first = here + QStringLiteral("first/");
    const QString second = here + QStringLiteral("second/");
    const QString plain = here + QStringLiteral("plain/");
    const QString empty = here + QStringLiteral("empty/");

    // Both directories hold a copy; the first listed answers, 1 * 1000 + 7 = 1007.
    QTest::addRow("first directory wins") << QStringList{ first, second } << "kxProbeLib"
                                          << first << 1007;
    // The empty directory is skipped and the copy in the second answers, 2007.
    QTest::addRow("found in a later directory") << QStringList{ empty, second } << "kxProbeLib"
                                                << second << 2007;
    // The file has no "lib" prefix, so it is found under its plain name in the plain directory
    // (library id 3, 3007).
    QTest::addRow("without the lib prefix") << QStringList{ first, plain } << "kxPlain"
                                            << plain << 3007;
    // A base name that already ends in ".so" is taken as the file name itself.
    QTest::addRow("name with suffix used as is") << QStringList{ first, second } << "libkxProbeLib.so"
                                                 << first << 1007;
    // ".SO" is not taken as the suffix. Nothing loads, and the reported file is the last directory
    // tried plus the name as given.
    QTest::addRow("suffix in another case is not doubled") << QStringList{ first, second } << "libkxProbeLib.SO"
                                                           << second << 0;
    // When no directory holds the library, FileName is the last directory joined with the base
    // name (checked at 476).
    QTest::addRow("nowhere: the last directory tried") << QStringList{ empty, here } << "kxProbeLib"
                                                       << here << 0;
    // The test runs with the second directory on the system's library path.
    QTest::addRow("empty list: system search") << QStringList{} << "kxProbeLib"
                                               << QString() << 2007;
}

void TestDllModule::search()
{
    QFETCH(QStringList, dirs);
    QFETCH(QString, base);
    QFETCH(QString, chosen);
    QFETCH(int, created);

    // The loader loads in its constructor, so FileName and ErrorString are already set on the next
    // line.
    ProbeLoader loader(base.toUtf8().constData(), "Probe_Create", "Probe_Free", dirs);
    // Once loaded, QLibrary reports the file it resolved: the chosen directory stays.
    const QString fileName = loader.FileName();
    // For example, "libkxProbeLib.so" has the complete base name "libkxProbeLib", and "kxProbeLib"
    // is its own. The resolved file's name must contain it.
    QVERIFY2(fileName.startsWith(chosen) && QFileInfo(fileName).fileName().contains(QFileInfo(base).completeBaseName()),
             qPrintable(fileName));
    QCOMPARE(fileName.contains(QLatin1Char('/')), !chosen.isEmpty());
    // When nothing loads, the name is exactly directory plus base, with no prefix or suffix added.
    if (!created)
        QCOMPARE(fileName, chosen + base);

    // The missing-create message is expected only in rows where nothing is created.
    if (!created)
        QTest::ignoreMessage(QtDebugMsg, kMissingCreate);
    int* value = loader.CreateInstance(7);
    // A pointer comes back exactly when the row expects a value; otherwise the loader's error is
    // printed.
    QVERIFY2((value != nullptr) == (created != 0), qPrintable(loader.ErrorString()));
    if (value) {
        QCOMPARE(*value, created);
        // Probe_Free writes -1 through the pointer, so -1 shows that the free export of the same
        // copy was reached.
        loader.ReleaseInstance(value);
        QCOMPARE(*value, -1);
    }
    loader.Unload();
}

// The copy in nocreate has Probe_Free but no Probe_Create.
void TestDllModule::missingCreateExport()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/nocreate/");
    ProbeLoader loader("kxProbeLib", "Probe_Create", "Probe_Free", { dir });
    QVERIFY(loader.HasFreeExport());

    // Logged on every call, not once per loader.
    QTest::ignoreMessage(QtDebugMsg, kMissingCreate);
    // Two ignores for two calls: the message comes on every call, not once per loader.
    QTest::ignoreMessage(QtDebugMsg, kMissingCreate);
    QVERIFY(!loader.CreateInstance(1));
    QVERIFY(!loader.CreateInstance(2));

    // The free export works on any int the caller passes, since Probe_Free only writes -1 through
    // the pointer.
    int value = 5;
    loader.ReleaseInstance(&value);
    QCOMPARE(value, -1);
    loader.Unload();
}

// The version check the executable's filter makes before Main_Create, on the export as
// the loader finds it in real libraries.
void TestDllModule::sdkVersion_data()
{
    // Each row is a directory holding a probe built with a different Main_SdkVersion export, or
    // none.
    QTest::addColumn<QString>("dir");
    QTest::addColumn<bool>("exported");
    QTest::addColumn<QString>("refusal"); // a part of the reason; empty when accepted

    // A library with no version export is accepted, as one built with an SDK older than 1.1 (the
    // debug line at 541).
    QTest::addRow("no export: an older module") << "first" << false << QString();
    QTest::addRow("the SDK's own macro") << "sdk_macro" << true << QString();
    QTest::addRow("older minor version") << "sdk_oldminor" << true << QString();
    QTest::addRow("older major version") << "sdk_oldmajor" << true << QString();
    QTest::addRow("newer minor, not needed") << "sdk_newminor" << true << QString();
    // The refusal column holds part of the reason AcceptsModuleSdk gives; the tests match by
    // contains.
    QTest::addRow("newer major version") << "sdk_newmajor" << true
                                         << "built with SDK 2.0, a major version newer than this shell's SDK 1.3";
    QTest::addRow("needs a newer minor") << "sdk_needsnewer" << true
                                         << "needs a shell with SDK 1.9 or newer; this shell has SDK 1.3";
    QTest::addRow("needs a newer major") << "sdk_needsnewermajor" << true
                                         << "needs a shell with SDK 2.0 or newer";
}

// Runs the shell's version check on the export as the loader resolves it from a real library.
void TestDllModule::sdkVersion()
{
    QFETCH(QString, dir);
    QFETCH(bool, exported);
    QFETCH(QString, refusal);

    const QString path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + dir + QLatin1Char('/');
    ProbeLoader loader("kxProbeLib", "Probe_Create", "Probe_Free", { path });
    QVERIFY2(loader.IsLoaded(), qPrintable(loader.ErrorString()));
    // The export is an array of four ints, resolved as a pointer to its first element. Null when
    // the library has none.
    const auto* version = loader.Resolve<const int*>("Main_SdkVersion");
    QCOMPARE(version != nullptr, exported);
    if (!exported)
        QTest::ignoreMessage(QtDebugMsg, "Main module exports no SDK version: taken as built with an SDK older than 1.1");

    QString reason;
    QCOMPARE(QKxModuleHost::AcceptsModuleSdk(version, &reason), refusal.isEmpty());
    QVERIFY2(reason.contains(refusal), qPrintable(reason));
    QCOMPARE(reason.isEmpty(), refusal.isEmpty());
    loader.Unload();
}

// Maps library file names to the Qt major version they name. 0 means the name is not one of Qt's
// own libraries, for example a suffix after the version or "Qt6" inside another library's name.
void TestDllModule::qtLibraryName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("major");

    QTest::addRow("Qt 5 core") << "libQt5Core.so.5" << 5;
    QTest::addRow("Qt 6 widgets") << "libQt6Widgets.so.6" << 6;
    QTest::addRow("full version") << "libQt5Gui.so.5.15.8" << 5;
    QTest::addRow("development link") << "libQt6Core.so" << 6;
    QTest::addRow("Windows debug") << "Qt6Cored.dll" << 6;
    QTest::addRow("Windows, other case") << "QT5WIDGETS.DLL" << 5;
    QTest::addRow("no version") << "libQtCore.so.4" << 0;
    QTest::addRow("Qt in another name") << "libkxQt6Core.so" << 0;
    QTest::addRow("not a library suffix") << "libQt6Core.so.6.bak" << 0;
    QTest::addRow("plot library") << "libQCustomPlotQt6.so.2.1" << 0;
}

void TestDllModule::qtLibraryName()
{
    QFETCH(QString, name);
    QFETCH(int, major);
    QCOMPARE(QKxModuleBinary::QtMajorOfLibraryName(name), major);
}

namespace {
// Whether the process has a library of that Qt major version mapped.
bool qtMapped(int major)
{
    // Looks for "libQt<major>Core" in the process's memory map. It gives false when the map cannot
    // be opened.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(QStringLiteral("libQt%1Core").arg(major).toLatin1());
}
}

// Real libraries: the Qt major versions they name are read from the file, and one of
// the other Qt is refused before anything of it is loaded.
void TestDllModule::otherQtRefused_data()
{
    // majors is the list QtMajors is expected to read from the library file.
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QList<int>>("majors");

    // The Qt major version the shell was not built with.
    const int other = QT_VERSION_MAJOR == 5 ? 6 : 5;
    QTest::addRow("no Qt library") << "first" << QList<int>{};
    QTest::addRow("the shell's own Qt") << "sdk_macro" << QList<int>{ QT_VERSION_MAJOR };
    QTest::addRow("the other Qt") << "otherqt" << QList<int>{ other };
}

// Reads the Qt majors from the file, then checks that the loader refuses the library before
// mapping it when the first major differs from the shell's.
void TestDllModule::otherQtRefused()
{
    QFETCH(QString, dir);
    QFETCH(QList<int>, majors);

    const QString path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + dir + QLatin1Char('/');
    // The other-Qt directory has no probe when that Qt's development files are absent, so the row
    // is skipped.
    if (!QFile::exists(path + QStringLiteral("libkxProbeLib.so")))
        QSKIP("no probe built against the other Qt here (its development files are missing)");
    QString error;
    QCOMPARE(QKxModuleBinary::QtMajors(path + QStringLiteral("libkxProbeLib.so"), &error), majors);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // A library naming no Qt library is never refused.
    const bool refused = !majors.isEmpty() && majors.first() != QT_VERSION_MAJOR;
    ProbeLoader loader("kxProbeLib", "Probe_Create", "Probe_Free", { path });
    QCOMPARE(loader.IsLoaded(), !refused);
    QCOMPARE(loader.QtRefusal().isEmpty(), !refused);
    if (refused) {
        QVERIFY2(loader.ErrorString().contains(QStringLiteral("built against Qt %1").arg(majors.first())),
                 qPrintable(loader.ErrorString()));
        // A refused loader resolves nothing, so neither export is available and CreateInstance
        // fails with the missing-create message.
        QVERIFY(!loader.HasFreeExport());
        QTest::ignoreMessage(QtDebugMsg, kMissingCreate);
        QVERIFY(!loader.CreateInstance(1));
        // The other Qt's core library never entered the process, which shows the refusal came
        // before any loading.
        QVERIFY(!qtMapped(majors.first()));
    }
    loader.Unload();
}

// QtMajors and QtMismatch on files they cannot read: a missing file reports an error, and a
// malformed file refuses nothing and leaves the reason to the loading itself.
void TestDllModule::unreadableFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString error;
    // A missing file gives no majors and sets the error.
    QVERIFY(QKxModuleBinary::QtMajors(dir.filePath(QStringLiteral("missing.so")), &error).isEmpty());
    QVERIFY(!error.isEmpty());

    // Text, or an ELF header cut short: nothing read, nothing refused, loading says more.
    QFile text(dir.filePath(QStringLiteral("libkxText.so")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    // The ELF magic bytes followed by text: a header cut short.
    text.write("\x7f" "ELF garbage that is no library");
    text.close();
    QVERIFY(QKxModuleBinary::QtMajors(text.fileName(), &error).isEmpty());
    QVERIFY(QKxModuleBinary::QtMismatch(text.fileName()).isEmpty());
    ProbeLoader loader("kxText", "Probe_Create", "Probe_Free", { dir.path() + QLatin1Char('/') });
    // Loading fails with its own error, and QtRefusal stays empty because the file was never
    // refused.
    QVERIFY(!loader.IsLoaded());
    QVERIFY(loader.QtRefusal().isEmpty());
    QVERIFY(!loader.ErrorString().isEmpty());
}

namespace {

// The probe library with one fault put into its dynamic section, as read through the
// program headers (what the dynamic loader reads).
bool breakDynamicSection(QByteArray& image, const QString& fault)
{
    // Too short for a 64-bit ELF header: nothing is changed and the caller's QVERIFY fails.
    if (image.size() < int(sizeof(Elf64_Ehdr)))
        return false;
    // The image is read as 64-bit ELF only.
    auto* header = reinterpret_cast<Elf64_Ehdr*>(image.data());
    for (int i = 0; i < header->e_phnum; ++i) {
        // The i-th program header sits at e_phoff + i * e_phentsize from the start of the file.
        auto* program = reinterpret_cast<Elf64_Phdr*>(image.data() + header->e_phoff + i * header->e_phentsize);
        if (program->p_type != PT_DYNAMIC)
            continue;
        if (fault == QLatin1String("dynamic section beyond the file")) {
            // An Elf64_Dyn entry is 16 bytes, so an offset 8 bytes before the end makes even the
            // first entry cross the end of the file.
            program->p_offset = quint64(image.size()) - 8;
            return true;
        }
        // Walks the still intact dynamic entries at their file offset until DT_NULL, and changes
        // only the first entry that matches the fault.
        for (auto* entry = reinterpret_cast<Elf64_Dyn*>(image.data() + program->p_offset); entry->d_tag != DT_NULL; ++entry) {
            if (entry->d_tag == DT_NEEDED && fault == QLatin1String("needed name outside the string table")) {
                // DT_NEEDED's value is an offset into the string table; this one is set far past
                // its end.
                entry->d_un.d_val = 0x7ffffff0;
                return true;
            }
            if (entry->d_tag == DT_STRSZ && fault == QLatin1String("string table beyond the file")) {
                // The declared string table size becomes four times the whole file.
                entry->d_un.d_val = quint64(image.size()) * 4;
                return true;
            }
        }
    }
    // False when the image has no PT_DYNAMIC header or the fault's entry was not found, so the
    // test fails at its QVERIFY rather than writing an unbroken file.
    return false;
}

} // namespace

// What must never reach dlopen: a FIFO in the module's place (opening it would block the
// start) and a dynamic section the loader would read out of bounds. Each is refused,
// with the reason, before anything is loaded.
void TestDllModule::refusedBeforeLoading_data()
{
    // reason is the part of the refusal both QtMismatch and QtRefusal must contain.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::addRow("FIFO") << "FIFO" << "it is not a regular file";
    QTest::addRow("needed name outside the string table") << "needed name outside the string table"
                                                          << "a name of its dynamic section lies outside the string table";
    QTest::addRow("string table beyond the file") << "string table beyond the file" << "its string table reaches beyond";
    QTest::addRow("dynamic section beyond the file") << "dynamic section beyond the file"
                                                     << "its dynamic section reaches beyond the end of the file";
}

void TestDllModule::refusedBeforeLoading()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("libkxBroken.so"));
    if (fault == QLatin1String("FIFO")) {
        // A FIFO under the library's name; opening it for reading would block until a writer came.
        QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
    } else {
        // The broken files start from the sdk_macro copy of the probe, a library built against the
        // shell's own Qt.
        QFile probe(QCoreApplication::applicationDirPath() + QStringLiteral("/sdk_macro/libkxProbeLib.so"));
        QVERIFY(probe.open(QIODevice::ReadOnly));
        QByteArray image = probe.readAll();
        QVERIFY(breakDynamicSection(image, fault));
        QFile broken(file);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        QCOMPARE(broken.write(image), qint64(image.size()));
    }

    // QtMismatch reads the file itself without loading it and already names the fault.
    QVERIFY2(QKxModuleBinary::QtMismatch(file).contains(reason), qPrintable(QKxModuleBinary::QtMismatch(file)));
    ProbeLoader loader("kxBroken", "Probe_Create", "Probe_Free", { dir.path() + QLatin1Char('/') });
    QVERIFY(!loader.IsLoaded());
    QVERIFY2(loader.QtRefusal().contains(reason), qPrintable(loader.QtRefusal()));
    // The loader still reports the file it refused, so the refusal can name it.
    QCOMPARE(loader.FileName(), file);
}

// Two loaders of one library: the first to unload leaves the code to the other (Qt 6's
// QLibrary alone would unmap it), the last one unloads it.
void TestDllModule::unloadKeepsOtherLoaders()
{
    // Checks that two loaders of one library share it: the first unload leaves the code mapped for
    // the other, and the last unload unmaps it.
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/first/");
    const QByteArray file = (dir + QStringLiteral("libkxProbeLib.so")).toLocal8Bit();
    const auto mapped = [&file] {
        // RTLD_NOLOAD returns a handle only if the library is already loaded and never loads it.
        // The dlclose gives back the reference that this probe took.
        void* handle = dlopen(file.constData(), RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    };
    auto* first = new ProbeLoader("kxProbeLib", "Probe_Create", "Probe_Free", { dir });
    auto* second = new ProbeLoader("kxProbeLib", "Probe_Create", "Probe_Free", { dir });
    QVERIFY(first->IsLoaded() && second->IsLoaded());
    first->Unload();
    delete first;
    // The first loader is gone, yet the library is still mapped for the second.
    QVERIFY(mapped());
    int* value = second->CreateInstance(3);
    QVERIFY(value);
    // 1 * 1000 + 3: the copy in "first" answered, through the code the first loader had also used.
    QCOMPARE(*value, 1003);
    second->ReleaseInstance(value);
    second->Unload();
    // The last loader's Unload unmapped the library.
    QVERIFY(!mapped());
    delete second;
}

// No GUI application is needed: these tests load libraries and read files only.
QTEST_GUILESS_MAIN(TestDllModule)
#include "tst_dllmodule.moc"
