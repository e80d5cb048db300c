// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QRunnable>
#include <QString>
#include <QTimer>

#include <atomic>

#include "imaincallback.h"
#include "imainfilter.h"

class KxDemoTrend;

// The demo product's logic: live synthetic pictures in the camera tiles and the panel's
// frames, rendered on the global thread pool; snapshots as thumbnails; a zoomable test
// chart; scene choice from a combo box; status texts; and a small exchange with the
// application controller.
class KxMainDemo final : public QObject, public IMainFilter
{
    Q_OBJECT
public:
    explicit KxMainDemo(IMainCallback* shell);
    ~KxMainDemo() override;

    bool Init() override;
    bool OnPaint(QWidget* watched, QEvent* event) override;
    bool OnButtonClicked(QObject* sender, bool checked) override;
    bool OnComboIndexChanged(QObject* sender, int index) override;
    bool OnMainWidgetPolish(QObject* watched) override;
    bool OnIntValueChanged(QObject* sender, int value) override;
    bool OnShow(QWidget* watched, QEvent* event) override;
    bool OnHide(QWidget* watched, QEvent* event) override;
    void OnIPCResponse(QSharedPointer<KX_PROTOCOL_MESSAGE> pmsg) override;
    void OnMainFilterCall(const QString& name, QVariantList& args) override;
    void OnLanguageChanged(const QString& language) override;

private slots:
    void OnFrameTick();
    void OnSecondTick();

private:
    static QString Text(const char* source);
    void Retranslate();

    struct Tile
    {
        QWidget* widget = nullptr;
        QSize size;
        QImage frame;
    };

    bool IsLiveFrame(const QWidget* widget) const;
    void RegisterTile(QWidget* widget);
    void UnregisterTile(QObject* widget);
    void RenderFrames(int frame);
    QImage RenderFrame(const QString& key, const QSize& size, int frame, int scene) const;
    static QImage TestChart();
    void Snapshot();
    void SendReport(const QString& event, QJsonObject extra);
    void ToggleInfoForm();
    void StartTrend();

    IMainCallback* m_shell;
    QJsonObject m_config;
    QString m_thumbnailList;
    QString m_infoKey;
    QStringList m_liveFrames;
    QTimer m_frameTimer;
    QTimer m_secondTimer;
    QPointer<QWidget> m_infoForm;
    KxDemoTrend* m_trend = nullptr;

    // Shared with the render job on the pool: guarded by m_tilesLock.
    QMutex m_tilesLock;
    QHash<QString, Tile> m_tiles;

    QRunnable* m_job = nullptr;
    std::atomic<bool> m_rendering { false };
    std::atomic<int> m_jobFrame { 0 };
    std::atomic<int> m_scene { 0 };
    std::atomic<int> m_framesRendered { 0 };
    int m_frame = 0;
};
