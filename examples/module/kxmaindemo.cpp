// SPDX-License-Identifier: MIT
#include "kxmaindemo.h"
#include "widgetmap.h"

#include "kxdemotrend.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QLocale>
#include <QMutexLocker>
#include <QPainter>
#include <QPixmap>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QWidget>

#include <cstdio>

#include <cmath>

// Every text here is built at run time (QString::fromUtf8, not QStringLiteral): texts
// the shell keeps, such as list items and status messages, outlive this library, and a
// literal's characters would stay behind in its unloaded image.
namespace {
// Runs a demo module inside the shell: it answers the shell's hooks for widget polish, show, hide,
// paint, clicks, value changes, controller messages and language switches, draws synthetic camera
// pictures and feeds a trend chart. Widgets shown under a live-frame name are registered as tiles
// in m_tiles, keyed by object name. Each frame tick starts the one shared pool job, which renders
// every tile off the GUI thread, stores the images and asks the shell for repaints. OnPaint then
// draws the stored image. m_tilesLock guards m_tiles between the GUI thread and the worker.
// m_rendering marks a running job, and the destructor waits on it.
const QString kZoomWidget = QString::fromUtf8("kx_global_widget_zoom_image");
const QString kSceneCombo = QString::fromUtf8("kx_module_combo_scene");
const QString kZoomSlider = QString::fromUtf8("kx_module_slider_zoom");
const QString kSnapshotButton = QString::fromUtf8("kx_module_button_snapshot");
const QString kReportButton = QString::fromUtf8("kx_module_button_report");
const QString kInfoButton = QString::fromUtf8("kx_module_button_info");
// IsLiveFrame uses this prefix: a widget named "cam1" inside a parent named "QKxCamera_cam1"
// counts as a live frame.
const QString kTileNamePrefix = QString::fromUtf8("QKxCamera_");
// Used when a tile's widget has an empty size, as it can before layout.
const QSize kDefaultFrameSize(320, 240);

// The controller hears from the module under a command of its own; 1, 2, 4 and 5 are
// taken by the link.
constexpr int kModuleReportCmd = 3;
}

KxMainDemo::KxMainDemo(IMainCallback* shell)
    : m_shell(shell)
{
    connect(&m_frameTimer, &QTimer::timeout, this, &KxMainDemo::OnFrameTick);
    connect(&m_secondTimer, &QTimer::timeout, this, &KxMainDemo::OnSecondTick);
    // The job is the module's own and lives as long as it does: a job the pool deleted
    // would run this library's code after the shell had unloaded it.
    m_job = QRunnable::create([this] {
        // The job takes no arguments, so OnFrameTick stores the frame number in m_jobFrame before
        // starting it.
        RenderFrames(m_jobFrame.load());
        // Cleared only after the whole render, so the next tick may start a new job and the
        // destructor's wait covers the full pass.
        m_rendering = false;
    });
    m_job->setAutoDelete(false);
}

KxMainDemo::~KxMainDemo()
{
    // Stopping the timers first means no new job starts while the destructor waits.
    m_frameTimer.stop();
    m_secondTimer.stop();
    // The render job holds widget pointers and calls the shell: it must be over before
    // the module is gone.
    while (m_rendering.load())
        QThread::msleep(2);
    // The job does not delete itself, so it is deleted here, and only after the loop has seen it
    // finish.
    delete m_job;
}

// The demo's own texts, in the station's language: the forms are written in English,
// and the product's languages (app.json) hold the module's texts under "KxMainDemo".
QString KxMainDemo::Text(const char* source)
{
    // The source text is the lookup key; QCoreApplication::translate returns it unchanged when no
    // translation exists.
    return QCoreApplication::translate("KxMainDemo", source);
}

// The texts the module writes into the forms, again: at the main widget's polish and
// after every switch of the station's language.
void KxMainDemo::Retranslate()
{
    // The configured title, or the default, becomes UTF-8 bytes so that it can be looked up as a
    // source text.
    const QByteArray title = m_config.value(QString::fromUtf8("title")).toString(QString::fromUtf8("Demo station")).toUtf8();
    m_shell->SetWidgetValueByName(QString::fromUtf8("kx_module_label_title"), Text(title.constData()), nullptr);
    const char* const scenes[] = { "Moving bars", "Rings", "Checkerboard" };
    for (QWidget* widget : m_shell->FindWidgets(kSceneCombo, nullptr)) {
        auto* combo = qobject_cast<QComboBox*>(widget);
        // Bounded by both the item count and the three names, so a shorter combo is not overrun
        // and any extra items keep their text.
        for (int i = 0; combo && i < combo->count() && i < 3; ++i)
            combo->setItemText(i, Text(scenes[i]));
    }
    // Rewrites the operator line with the format in the new language.
    OnSecondTick();
}

void KxMainDemo::OnLanguageChanged(const QString& language)
{
    Retranslate();
    m_shell->LogString(Text("Language: %1").arg(language));
}

bool KxMainDemo::Init()
{
    m_config = m_shell->GetUserConfig();
    m_thumbnailList = m_config.value(QString::fromUtf8("thumbnail_list")).toString(QString::fromUtf8("kx_module_thumbnails"));
    m_infoKey = m_config.value(QString::fromUtf8("info_widget")).toString(QString::fromUtf8("module_info"));
    for (const QJsonValue& name : m_config.value(QString::fromUtf8("live_frames")).toArray())
        m_liveFrames.append(name.toString());
    if (m_liveFrames.isEmpty())
        m_liveFrames = QStringList{ QString::fromUtf8("kx_module_live_1"), QString::fromUtf8("kx_module_live_2") };

    const int interval = m_config.value(QString::fromUtf8("frame_interval_ms")).toInt(100);
    // The interval has a 20 ms floor: a configured 5 becomes 20, and a missing value gives 100.
    m_frameTimer.start(qMax(20, interval));
    m_secondTimer.start(1000);
    WidgetMap::FromEnvironment(m_shell, this);
    m_shell->LogString(Text("Demo module started"));
    return true;
}

// --- hooks -------------------------------------------------------------------------------

bool KxMainDemo::OnMainWidgetPolish(QObject*)
{
    // The scene numbers 0 to 2 match the cases RenderFrame draws; OnComboIndexChanged reads the
    // chosen item's data back as an int.
    m_shell->SetComboBoxItems(kSceneCombo, { { QString::fromUtf8("0"), Text("Moving bars") },
                                             { QString::fromUtf8("1"), Text("Rings") },
                                             { QString::fromUtf8("2"), Text("Checkerboard") } });

    // With no configured file the zoom widget gets the generated test chart as an image; otherwise
    // it gets the path as a string.
    const QString zoomFile = m_config.value(QString::fromUtf8("zoom_image")).toString();
    for (QWidget* zoom : m_shell->FindWidgets(kZoomWidget, nullptr)) {
        if (zoomFile.isEmpty())
            zoom->setProperty("kx_prop_qimage_for_zoom", TestChart());
        else
            zoom->setProperty("kx_prop_string_for_zoom", zoomFile);
    }

    // The 480×320 chart is squeezed to 64×48 without keeping its aspect ratio.
    m_shell->AppendThumbnail(m_thumbnailList.toUtf8().constData(), QIcon(QPixmap::fromImage(TestChart().scaled(64, 48))),
                             Text("Test chart"));
    Retranslate();
    // StartTrend returns early once a trend exists, so a repeated polish adds no second chart.
    StartTrend();
    return true;
}

bool KxMainDemo::OnShow(QWidget* watched, QEvent*)
{
    // Only live frames are registered. Returning false lets the shell's own handling go on.
    if (IsLiveFrame(watched))
        RegisterTile(watched);
    return false;
}

bool KxMainDemo::OnHide(QWidget* watched, QEvent*)
{
    // Any hidden widget is passed; one with no tile matches no entry, and nothing changes.
    UnregisterTile(watched);
    return false;
}

bool KxMainDemo::OnPaint(QWidget* watched, QEvent*)
{
    QImage frame;
    {
        QMutexLocker lock(&m_tilesLock);
        const auto it = m_tiles.constFind(watched->objectName());
        // Checks the pointer as well as the name: an entry for a different widget with the same
        // name is not painted here.
        if (it == m_tiles.constEnd() || it->widget != watched)
            return false;
        // The image is copied under the lock and drawn after it is released, so painting does not
        // hold up the worker. QImage copies share their data.
        frame = it->frame;
    }
    if (!frame.isNull()) {
        QPainter painter(watched);
        painter.drawImage(watched->rect(), frame);
    }
    return false;
}

bool KxMainDemo::OnButtonClicked(QObject* sender, bool)
{
    // A null sender gives an empty name, which matches none of the buttons.
    const QString name = sender ? sender->objectName() : QString();
    if (name == kSnapshotButton)
        Snapshot();
    else if (name == kReportButton)
        SendReport(QString::fromUtf8("operator_report"), { { QString::fromUtf8("frames"), m_framesRendered.load() } });
    else if (name == kInfoButton)
        ToggleInfoForm();
    // A signed click (the operator panel's "Release batch"): who signed, and why.
    QStringList ids;
    QList<int> levels;
    QStringList reasons;
    QString meaning;
    QDateTime time;
    // Checked on every click, whichever button was pressed; it logs only when the shell reports a
    // signature.
    if (m_shell->GetSignature(ids, levels, reasons, meaning, time)) {
        QStringList signers;
        for (int i = 0; i < ids.size(); ++i)
            signers.append(QString::fromUtf8("%1 (level %2, \"%3\")").arg(ids.at(i)).arg(levels.value(i)).arg(reasons.value(i)));
        const QString text = QString::fromUtf8("%1: signed by %2 at %3")
                                 .arg(meaning, signers.join(QString::fromUtf8(" and ")), time.toString(Qt::ISODate));
        // Also written to stdout and flushed, so the line appears at once even when output is
        // piped.
        std::printf("kxMain: %s\n", text.toLocal8Bit().constData());
        std::fflush(stdout);
        m_shell->LogString(text);
    }
    // The shell's own handling goes on.
    return false;
}

bool KxMainDemo::OnComboIndexChanged(QObject* sender, int index)
{
    auto* combo = qobject_cast<QComboBox*>(sender);
    // A cleared combo reports index -1, which is ignored.
    if (!combo || combo->objectName() != kSceneCombo || index < 0)
        return false;
    m_scene = combo->itemData(index).toInt();
    m_shell->LogString(QString::fromUtf8("Scene: %1").arg(combo->itemText(index)));
    return false;
}

bool KxMainDemo::OnIntValueChanged(QObject* sender, int value)
{
    if (!sender || sender->objectName() != kZoomSlider)
        return false;
    for (QWidget* zoom : m_shell->FindWidgets(kZoomWidget, nullptr))
        zoom->setProperty("kx_prop_float_scale_for_zoom", static_cast<float>(value) / 100.0f);
    m_shell->UpdateWidgets(kZoomWidget, nullptr);
    m_shell->LogString(QString::fromUtf8("Zoom %1 %").arg(value));
    return false;
}

void KxMainDemo::OnIPCResponse(QSharedPointer<KX_PROTOCOL_MESSAGE> pmsg)
{
    if (!pmsg)
        return;
    // A message without "cmd" reads as 0.
    const int cmd = pmsg->json.value(QString::fromUtf8("cmd")).toInt();
    const QString text = QString::fromUtf8(QJsonDocument(pmsg->json).toJson(QJsonDocument::Compact));
    m_shell->SetLineEditText(QString::fromUtf8("kx_module_edit_ipc"), text, nullptr);
    m_shell->LogString(QString::fromUtf8("Controller message %1").arg(cmd));
    // Every controller message is acknowledged with its own command number.
    SendReport(QString::fromUtf8("ack"), { { QString::fromUtf8("ack_cmd"), cmd } });
}

// Lets the shell, tests or a script ask the module how it is doing.
void KxMainDemo::OnMainFilterCall(const QString& name, QVariantList& args)
{
    if (name == QLatin1String("status")) {
        QMutexLocker lock(&m_tilesLock);
        // "status" fills args with the frames rendered and the tile count; other names leave args
        // as they were.
        args = { m_framesRendered.load(), m_tiles.size() };
    }
}

// --- live frames ---------------------------------------------------------------------------

bool KxMainDemo::IsLiveFrame(const QWidget* widget) const
{
    if (m_liveFrames.contains(widget->objectName()))
        return true;
    // A camera grid names each picture frame by its camera key inside a tile named
    // after the same key.
    const QWidget* tile = widget->parentWidget();
    // An empty name is excluded, so an unnamed child of a tile named just the prefix does not
    // count.
    return tile && !widget->objectName().isEmpty() && tile->objectName() == kTileNamePrefix + widget->objectName();
}

void KxMainDemo::RegisterTile(QWidget* widget)
{
    QMutexLocker lock(&m_tilesLock);
    // Creates the entry when the name is new.
    Tile& tile = m_tiles[widget->objectName()];
    // Connects only when the entry gets a new widget, and UniqueConnection stops repeated shows
    // from adding duplicate connections.
    if (tile.widget != widget) {
        tile.widget = widget;
        // Direct: the entry must be gone before the widget's memory is.
        connect(widget, &QObject::destroyed, this, &KxMainDemo::UnregisterTile, static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::UniqueConnection));
    }
    // Each side is capped separately: 800×600 gives 640×480, and 1000×300 gives 640×300.
    tile.size = widget->size().isEmpty() ? kDefaultFrameSize : widget->size().boundedTo(QSize(640, 480));
}

// Matches by pointer, not name, and removes every entry that holds this widget; it runs for hide
// and, directly, for destroyed.
void KxMainDemo::UnregisterTile(QObject* widget)
{
    QMutexLocker lock(&m_tilesLock);
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        if (it->widget == widget)
            it = m_tiles.erase(it);
        else
            ++it;
    }
}

void KxMainDemo::OnFrameTick()
{
    {
        QMutexLocker lock(&m_tilesLock);
        // With no tiles no job starts and the frame number stays put.
        if (m_tiles.isEmpty())
            return;
    }
    // One job at a time: a slow machine drops frames instead of queueing them.
    bool idle = false;
    // Moves m_rendering from false to true; when a job is already running the exchange fails and
    // this tick is dropped.
    if (!m_rendering.compare_exchange_strong(idle, true))
        return;
    m_jobFrame = ++m_frame;
    QThreadPool::globalInstance()->start(m_job);
}

// Runs on a worker of the global pool. Only UpdateWidget is called back from here: it
// hands the repaint to the GUI thread.
void KxMainDemo::RenderFrames(int frame)
{
    // Keys and sizes are copied so that rendering runs without the lock.
    QList<QPair<QString, QSize>> jobs;
    {
        QMutexLocker lock(&m_tilesLock);
        for (auto it = m_tiles.constBegin(); it != m_tiles.constEnd(); ++it)
            jobs.append({ it.key(), it->size });
    }
    const int scene = m_scene.load();
    for (const auto& job : jobs) {
        const QImage image = RenderFrame(job.first, job.second, frame, scene);
        QMutexLocker lock(&m_tilesLock);
        const auto it = m_tiles.find(job.first);
        // The tile may have been unregistered during rendering; its image is then dropped.
        if (it == m_tiles.end())
            continue;
        it->frame = image;
        // Called with the lock held: UnregisterTile must wait for the lock, so this entry's widget
        // cannot be removed from the map during the call.
        m_shell->UpdateWidget(it->widget);
    }
    // Counts render passes, not single images.
    m_framesRendered += 1;
}

QImage KxMainDemo::RenderFrame(const QString& key, const QSize& size, int frame, int scene) const
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The hue comes from the key's hash, so each tile keeps the same colours while the process
    // runs.
    const int hue = static_cast<int>(qHash(key) % 360);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor::fromHsv(hue, 160, 90));
    gradient.setColorAt(1, QColor::fromHsv((hue + 60) % 360, 200, 40));
    painter.fillRect(image.rect(), gradient);

    const int w = size.width();
    const int h = size.height();
    painter.setPen(Qt::NoPen);
    switch (scene) {
    case 1: {
        // The radius grows 4 px a frame; at frame 10, r is 40 and the first ring is at 10, with
        // rings every 30 px after it.
        const int r = (frame * 4) % qMax(1, qMax(w, h));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 255, 255, 160), 3));
        for (int ring = r % 30; ring < qMax(w, h); ring += 30)
            painter.drawEllipse(QPoint(w / 2, h / 2), ring, ring);
        break;
    }
    case 2: {
        const int cell = 20;
        // The shift cycles from 0 to 39, and both loops start at -40, so squares moved right still
        // cover the left and top edges.
        const int shift = frame % (2 * cell);
        painter.setBrush(QColor(255, 255, 255, 70));
        for (int y = -cell * 2; y < h; y += cell)
            for (int x = -cell * 2; x < w; x += cell)
                if (((x + y) / cell) % 2 == 0)
                    painter.drawRect(x + shift, y, cell, cell);
        break;
    }
    default: {
        painter.setBrush(QColor(255, 255, 255, 90));
        // The bar moves 6 px a frame and wraps at the width; qMax(1, w) keeps a zero width from
        // dividing by zero.
        const int x = (frame * 6) % qMax(1, w);
        painter.drawRect(x, 0, w / 10, h);
        const double phase = frame / 10.0;
        painter.setBrush(QColor(255, 200, 40));
        // The dot circles the centre at a third of the width and height, advancing 0.1 rad a
        // frame, about 63 frames a turn.
        painter.drawEllipse(QPointF(w / 2.0 + std::cos(phase) * w / 3.0, h / 2.0 + std::sin(phase) * h / 3.0), 10, 10);
        break;
    }
    }

    painter.setPen(Qt::white);
    painter.drawText(image.rect().adjusted(6, 4, -6, -4), Qt::AlignLeft | Qt::AlignBottom,
                     QString::fromUtf8("%1  #%2  %3").arg(key).arg(frame).arg(QTime::currentTime().toString(QString::fromUtf8("HH:mm:ss"))));
    return image;
}

QImage KxMainDemo::TestChart()
{
    QImage image(480, 320, QImage::Format_RGB32);
    image.fill(QColor(30, 30, 30));
    QPainter painter(&image);
    const QColor bars[] = { Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue };
    // 480 / 7 is 68, so the seven bars cover 476 px and leave a 4 px dark strip on the right.
    const int barWidth = image.width() / 7;
    for (int i = 0; i < 7; ++i)
        painter.fillRect(i * barWidth, 0, barWidth, image.height() * 2 / 3, bars[i]);
    QLinearGradient ramp(0, 0, image.width(), 0);
    ramp.setColorAt(0, Qt::black);
    ramp.setColorAt(1, Qt::white);
    painter.fillRect(0, image.height() * 2 / 3, image.width(), image.height() / 3, ramp);
    return image;
}

// --- operator actions ---------------------------------------------------------------------

void KxMainDemo::Snapshot()
{
    QImage frame;
    QString key;
    {
        QMutexLocker lock(&m_tilesLock);
        // Takes the first tile with a frame, in the map's iteration order.
        for (auto it = m_tiles.constBegin(); it != m_tiles.constEnd(); ++it) {
            if (!it->frame.isNull()) {
                frame = it->frame;
                key = it.key();
                break;
            }
        }
    }
    if (frame.isNull()) {
        m_shell->LogString(QString::fromUtf8("No live picture to take a snapshot of"));
        return;
    }
    const QString text = QString::fromUtf8("%1 %2").arg(key, QTime::currentTime().toString(QString::fromUtf8("HH:mm:ss")));
    // A 320×240 frame becomes 64×48; other shapes keep their aspect ratio within 64×48.
    m_shell->AppendThumbnail(m_thumbnailList.toUtf8().constData(),
                             QIcon(QPixmap::fromImage(frame.scaled(64, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation))),
                             text);
    m_shell->LogString(QString::fromUtf8("Snapshot %1").arg(text));
    SendReport(QString::fromUtf8("snapshot"), { { QString::fromUtf8("camera"), key } });
}

void KxMainDemo::SendReport(const QString& event, QJsonObject extra)
{
    QString user;
    QString level;
    m_shell->GetCurrentUser(user, level);
    KX_PROTOCOL_MESSAGE message;
    // Inserted after the caller's fields, so "cmd", "source", "event" and "user" replace any keys
    // of the same name in extra.
    extra.insert(QString::fromUtf8("cmd"), kModuleReportCmd);
    extra.insert(QString::fromUtf8("source"), QString::fromUtf8("kxMain"));
    extra.insert(QString::fromUtf8("event"), event);
    extra.insert(QString::fromUtf8("user"), user);
    message.json = extra;
    m_shell->SendIPCMessage(message);
}

void KxMainDemo::ToggleInfoForm()
{
    // A second click closes the open form and forgets it.
    if (m_infoForm) {
        m_shell->CloseWidget(m_infoForm);
        m_infoForm = nullptr;
        return;
    }
    // The key comes from the "info_widget" setting, or "module_info" when it is not set.
    m_infoForm = m_shell->GetWidget(m_infoKey);
    if (!m_infoForm) {
        m_shell->LogString(QString::fromUtf8("No form keyed %1 in app.json").arg(m_infoKey));
        return;
    }
    m_infoForm->show();
    m_infoForm->raise();
}

// The chart is fed on the GUI thread: QCustomPlot is a widget like any other.
void KxMainDemo::StartTrend()
{
    if (m_trend)
        return;
    // Parented to the module, so the trend goes when the module does. Attach logs it when no chart
    // carries the name.
    m_trend = new KxDemoTrend(m_shell, this);
    m_trend->Attach(m_config.value(QString::fromUtf8("trend_plot")).toString(QString::fromUtf8("kx_module_plot_trend")),
                    m_config.value(QString::fromUtf8("trend_interval_ms")).toInt(200));
}

void KxMainDemo::OnSecondTick()
{
    // Shows the render passes counted so far, refreshed every second.
    m_shell->SetWidgetValueByName(QString::fromUtf8("kx_module_lcd_frames"), m_framesRendered.load(), nullptr);
    QString user;
    QString level;
    if (m_shell->GetCurrentUser(user, level))
        m_shell->SetLineEditText(QString::fromUtf8("kx_module_edit_operator"),
                                 Text("%1 (level %2)").arg(user, level), nullptr);
}
