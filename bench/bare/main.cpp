// SPDX-License-Identifier: MIT
// The start-up baseline: what showing a form costs with nothing but Qt. Loads
// ui/main.ui beside the executable with a plain QUiLoader, gives the application the
// style sheet ui/app.css when there is one (the product's look, which the shell applies
// the same way), shows the form and prints "App exec" on standard error right before
// the event loop, at the same point where the shell prints it.
//
// The form gets the widgets the shell builds for it, made here with plain Qt: the
// included panels (a plain QWidget named WIDGET_UI_FILE_<file> loaded from <file>.ui in
// its place), the chart (a QCustomPlot for the class the bare loader does not know) and
// the camera grid (a scroll area with a tile per camera of the description's grid file:
// the picture area and the title label at their configured places).
#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QUiLoader>
#include <QWidget>

#include <qcustomplot.h>

#include <cstdio>

namespace {

QJsonObject readJson(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

QRect rectOf(const QJsonObject& camera, const QString& key, int space)
{
    const QJsonArray r = camera.value(key).toArray();
    return QRect(r.at(0).toInt(), r.at(1).toInt(), r.at(2).toInt(), r.at(3).toInt()).translated(space, space);
}

class FullLoader : public QUiLoader
{
public:
    explicit FullLoader(const QString& uiDirectory)
        : m_dir(uiDirectory)
    {
        const QJsonObject grids = readJson(m_dir + QStringLiteral("/app.json"))
                                      .value(QStringLiteral("extend_widgets")).toObject()
                                      .value(QStringLiteral("QKxCameraesWindow")).toObject();
        for (auto it = grids.begin(); it != grids.end(); ++it)
            m_grids.insert(it.key(), it.value().toString());
    }

    QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override
    {
        if (className == QLatin1String("QCustomPlot"))
            return new QCustomPlot(parent);
        if (className == QLatin1String("QWidget")) {
            if (name.startsWith(QLatin1String("WIDGET_UI_FILE_"), Qt::CaseInsensitive)) {
                QFile file(m_dir + QLatin1Char('/') + name.mid(15) + QStringLiteral(".ui"));
                FullLoader inner(m_dir);
                if (file.open(QIODevice::ReadOnly)) {
                    if (QWidget* widget = inner.load(&file, parent))
                        return widget;
                }
            }
            if (m_grids.contains(name))
                return cameraGrid(parent, readJson(m_dir + QLatin1Char('/') + m_grids.value(name)));
        }
        return QUiLoader::createWidget(className, parent, name);
    }

private:
    static QWidget* cameraGrid(QWidget* parent, const QJsonObject& config)
    {
        auto* area = new QScrollArea(parent);
        auto* content = new QWidget(area);
        auto* grid = new QGridLayout(content);
        area->setWidget(content);
        area->setWidgetResizable(true);
        const QJsonObject cameras = config.value(QStringLiteral("cameraes")).toObject();
        for (auto it = cameras.begin(); it != cameras.end(); ++it) {
            const QJsonObject camera = it.value().toObject();
            const int space = camera.value(QStringLiteral("space")).toInt();
            const QRect title = rectOf(camera, QStringLiteral("title_rect"), space);
            const QRect picture = rectOf(camera, QStringLiteral("pic_rect"), space);
            auto* tile = new QWidget(content);
            auto* pictureArea = new QWidget(tile);
            pictureArea->setGeometry(picture);
            auto* label = new QLabel(camera.value(QStringLiteral("title")).toString(), tile);
            label->setGeometry(title);
            tile->setFixedSize(space + qMax(title.right(), picture.right()), space + qMax(title.bottom(), picture.bottom()));
            const QJsonArray position = camera.value(QStringLiteral("position")).toArray();
            grid->addWidget(tile, position.at(0).toInt(), position.at(1).toInt());
        }
        return area;
    }

    QString m_dir;
    QHash<QString, QString> m_grids;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString uiDirectory = QCoreApplication::applicationDirPath() + QStringLiteral("/ui");
    QFile css(uiDirectory + QStringLiteral("/app.css"));
    if (css.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(css.readAll()));
    QFile file(uiDirectory + QStringLiteral("/main.ui"));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(file.fileName()));
        return 1;
    }
    FullLoader loader(uiDirectory);
    QWidget* widget = loader.load(&file);
    if (!widget) {
        std::fprintf(stderr, "cannot load %s\n", qPrintable(file.fileName()));
        return 1;
    }
    widget->show();
    std::fprintf(stderr, "App exec\n");
    const int result = app.exec();
    delete widget;
    return result;
}
