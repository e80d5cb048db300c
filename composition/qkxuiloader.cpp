// SPDX-License-Identifier: MIT
#include "composition/qkxuiloader.h"

#include "behaviours/qkxfilter.h"
#include "behaviours/jsonfile.h"
#include "behaviours/regularfile.h"
#include "composition/qkxaction.h"
#include "composition/qkxcameraeswindow.h"
#include "composition/qkxcheckbox.h"
#include "composition/qkxcombobox.h"
#include "composition/qkxcustomplot.h"
#include "composition/qkxdoublespinbox.h"
#include "composition/qkxgraphicsview.h"
#include "composition/qkxlineedit.h"
#include "composition/qkxlistwidget.h"
#include "composition/qkxmainwindow.h"
#include "composition/qkxpushbutton.h"
#include "composition/qkxradiobutton.h"
#include "composition/qkxslider.h"
#include "composition/qkxspinbox.h"
#include "composition/qkxtablewidget.h"
#include "composition/qkxtabwidget.h"
#include "composition/qkxtoolbutton.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QWidget>
#include <QXmlStreamReader>

namespace {

const QString kIncludePrefix = QStringLiteral("WIDGET_UI_FILE_");
const QString kCameraGridClass = QStringLiteral("QKxCameraesWindow");

QString withUiSuffix(const QString& path)
{
    if (path.endsWith(QLatin1String(".ui"), Qt::CaseInsensitive))
        return path;
    return path + QStringLiteral(".ui");
}

using Factory = QWidget* (*)(QWidget*);

struct MappedClass
{
    const char* designerClass;
    Factory create;
};

#define KX_WIDGET_CLASS(designer, shell) \
    { #designer, [](QWidget* parent) -> QWidget* { return new shell(parent); } },
const MappedClass kMappedClasses[] = {
#include "composition/widgetclasses.table"
};
#undef KX_WIDGET_CLASS

const QHash<QString, Factory>& factories()
{
    static const QHash<QString, Factory> table = [] {
        QHash<QString, Factory> map;
        for (const MappedClass& entry : kMappedClasses)
            map.insert(QString::fromLatin1(entry.designerClass), entry.create);
        return map;
    }();
    return table;
}

// Why a form must not reach Qt's reader, or empty.
QString formLimitProblem(QFile& file)
{
    if (file.size() > QKxUiLoader::MaxFormSize)
        return QStringLiteral("larger than %1 bytes").arg(QKxUiLoader::MaxFormSize);
    QXmlStreamReader xml(&file);
    int depth = 0;
    int elements = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++depth > QKxUiLoader::MaxFormDepth)
                return QStringLiteral("elements nested deeper than %1").arg(QKxUiLoader::MaxFormDepth);
            if (++elements > QKxUiLoader::MaxFormElements)
                return QStringLiteral("more than %1 elements").arg(QKxUiLoader::MaxFormElements);
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    // A malformed form is left to the loader, which says where.
    return QString();
}

} // namespace

QKxUiLoader::QKxUiLoader(QObject* parent)
    : QUiLoader(parent)
{
    // Every form keeps its translatable texts and translates them again when the
    // language changes; included forms are loaded by loaders made here too.
    setLanguageChangeEnabled(true);
}

QKxUiLoader::~QKxUiLoader() = default;

QStringList QKxUiLoader::MappedClassNames()
{
    QStringList names;
    for (const MappedClass& entry : kMappedClasses)
        names.append(QString::fromLatin1(entry.designerClass));
    return names;
}

void QKxUiLoader::SetUiDirectory(const QString& directory)
{
    m_uiDirectory = directory;
}

void QKxUiLoader::SetExtendWidgets(const QJsonObject& object)
{
    m_extendWidgets = object;
    m_classByName.clear();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonObject names = it.value().toObject();
        for (auto name = names.begin(); name != names.end(); ++name)
            m_classByName.insert(name.key(), it.key());
    }
}

void QKxUiLoader::SetGraphicsViewConfigs(const QJsonObject& object)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        m_viewConfigByName.insert(it.key(), it.value().toObject());
}

QString QKxUiLoader::FilePathFor(const QString& name) const
{
    return withUiSuffix(m_uiDirectory + name);
}

QString QKxUiLoader::IncludedFile(const QString& uiDirectory, const QString& objectName, QString* problem)
{
    problem->clear();
    if (!objectName.startsWith(kIncludePrefix, Qt::CaseInsensitive))
        return QString();
    const QString part = objectName.mid(kIncludePrefix.size());
    if (part.isEmpty()) {
        *problem = QStringLiteral("it names no file");
        return QString();
    }
    if (QDir::isAbsolutePath(part) || part.startsWith(QLatin1Char('/')) || part.startsWith(QLatin1Char('\\'))
        || part.contains(QLatin1Char(':'))) {
        *problem = QStringLiteral("'%1' is an absolute path; includes stay inside the ui directory").arg(part);
        return QString();
    }
    const QStringList steps = part.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    if (steps.contains(QStringLiteral(".."))) {
        *problem = QStringLiteral("'%1' steps out with '..'; includes stay inside the ui directory").arg(part);
        return QString();
    }
    const QString file = withUiSuffix(part);
    const QFileInfo info(uiDirectory + file);
    if (info.exists() || info.isSymLink()) {
        const QString root = QFileInfo(uiDirectory).canonicalFilePath() + QLatin1Char('/');
        const QString real = info.canonicalFilePath();
        if (real.isEmpty() || root.size() < 2 || !real.startsWith(root)) {
            *problem = QStringLiteral("'%1' is a link leading out of the ui directory").arg(file);
            return QString();
        }
    }
    return file;
}

QWidget* QKxUiLoader::LoadUiFile(const QString& name, QWidget* parent)
{
    return LoadFile(FilePathFor(name), parent);
}

// Loads one file, with this loader when it is idle and with a short-lived loader of its
// own otherwise: QUiLoader::load is not re-entrant on one object, and its reset at the
// start of a load would wipe the outer form's button groups and buddies. Loads nest
// through WIDGET_UI_FILE_ includes and through a GetWidget called from inside the
// OnCreateWidget hook. The chain of files being loaded goes with every nested load, so
// that a file loading itself, directly or through others, is caught.
QWidget* QKxUiLoader::LoadFile(const QString& path, QWidget* parent)
{
    QFile file(path);
    QString problem;
    if (!OpenRegularFile(file, QIODevice::ReadOnly, &problem, MaxUiFileSize)) {
        qWarning().noquote() << "Cannot open form" << QDir::toNativeSeparators(path) << ": it" << problem;
        return nullptr;
    }
    const QString tooLarge = formLimitProblem(file);
    if (!tooLarge.isEmpty() || !file.seek(0)) {
        qWarning().noquote() << "Cannot load form" << QDir::toNativeSeparators(path) << ":" << tooLarge;
        return nullptr;
    }
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (m_loading.contains(canonical)) {
        qWarning() << "Include cycle: not loading" << path << "again inside" << m_loading.last();
        return nullptr;
    }
    if (m_loading.size() >= MaxIncludeDepth) {
        qWarning() << "Include depth above" << MaxIncludeDepth << ": not loading" << path;
        return nullptr;
    }

    const bool busy = !m_loading.isEmpty();
    m_loading.append(canonical);
    QWidget* widget = nullptr;
    QString error;
    if (busy) {
        QKxUiLoader nested;
        nested.m_uiDirectory = m_uiDirectory;
        nested.m_extendWidgets = m_extendWidgets;
        nested.m_classByName = m_classByName;
        nested.m_viewConfigByName = m_viewConfigByName;
        nested.m_loading = m_loading;
        nested.setWorkingDirectory(workingDirectory());
        widget = nested.load(&file, parent);
        if (!widget)
            error = nested.errorString();
    } else {
        widget = load(&file, parent);
        if (!widget)
            error = errorString();
    }
    m_loading.removeLast();
    if (!widget)
        qWarning().noquote() << "Cannot load form" << QDir::toNativeSeparators(path) << ":" << error;
    return widget;
}

QWidget* QKxUiLoader::createWidget(const QString& className, QWidget* parent, const QString& name)
{
    if (QKxFilter* filter = QKxFilter::current()) {
        if (QWidget* widget = filter->OnCreateWidget(className, parent, name))
            return widget;
    }

    const bool plainWidget = className == QLatin1String("QWidget");
    if (plainWidget && name.startsWith(kIncludePrefix, Qt::CaseInsensitive)) {
        QString problem;
        const QString included = IncludedFile(m_uiDirectory, name, &problem);
        if (!problem.isEmpty())
            qWarning().noquote() << "Include" << name << "refused:" << problem;
        else if (QWidget* widget = LoadFile(m_uiDirectory + included, parent))
            return widget;
    }

    if (plainWidget && m_classByName.value(name) == kCameraGridClass) {
        const QString configFile = m_extendWidgets.value(kCameraGridClass).toObject().value(name).toString();
        const QString configPath = m_uiDirectory + configFile;
        QString problem;
        const QJsonObject config = ReadJsonFile(configPath, nullptr, &problem);
        if (!problem.isEmpty())
            qWarning().noquote() << "Camera grid configuration" << QDir::toNativeSeparators(configPath)
                                 << "not used:" << problem;
        return new QKxCameraesWindow(name, config, parent);
    }

    if (className == QLatin1String("QGraphicsView")) {
        const QJsonObject config = m_viewConfigByName.value(name);
        if (!config.isEmpty())
            return new QKxGraphicsView(parent, config);
    } else if (Factory create = factories().value(className)) {
        return create(parent);
    }

    return QUiLoader::createWidget(className, parent, name);
}

QAction* QKxUiLoader::createAction(QObject* parent, const QString& name)
{
    auto* action = new QKxAction(parent);
    action->setObjectName(name);
    return action;
}
