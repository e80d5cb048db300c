// SPDX-License-Identifier: MIT
#include "composition/qkxcameraeswindow.h"

#include "composition/qkxcamera.h"

#include <QDebug>
#include <QGridLayout>
#include <QJsonArray>

QKxCameraesWindow::QKxCameraesWindow(const QString& name, const QJsonObject& config, QWidget* parent)
    : QScrollArea(parent)
{
    // The content widget holds the grid. Making the scroll area resizable lets the content follow
    // the viewport size.
    m_content = new QWidget(this);
    m_grid = new QGridLayout(m_content);
    setObjectName(name);
    setWidget(m_content);
    setWidgetResizable(true);

    // QJsonObject keeps its members sorted by key, so tiles are made in key order.
    const QJsonObject cameras = config.value(QStringLiteral("cameraes")).toObject();
    // The warning is given once for the whole grid, not once per dropped camera.
    if (cameras.size() > MaxCameras)
        qWarning() << "Camera grid" << name << "has" << cameras.size() << "cameras: only the first" << MaxCameras
                   << "are shown";
    int made = 0;
    // made also counts cameras that are later left out, since continue still runs the increment.
    // So only the first 256 keys are ever examined.
    for (auto it = cameras.begin(); it != cameras.end() && made < MaxCameras; ++it, ++made) {
        const QJsonObject camera = it.value().toObject();
        const QJsonArray position = camera.value(QStringLiteral("position")).toArray();
        int row = 0;
        int column = 0;
        // A [row, column] position array wins; otherwise pos_x is taken as the row and pos_y as
        // the column, each 0 when missing.
        if (position.size() >= 2) {
            row = position.at(0).toInt();
            column = position.at(1).toInt();
        } else {
            row = camera.value(QStringLiteral("pos_x")).toInt();
            column = camera.value(QStringLiteral("pos_y")).toInt();
        }
        if (row < 0 || row > MaxGridIndex || column < 0 || column > MaxGridIndex) {
            qWarning() << "Camera" << it.key() << "of grid" << name << "left out: its place" << row << column
                       << "is outside 0 to" << MaxGridIndex;
            continue;
        }
        // The tile is parented to the content widget, so it is destroyed with the grid. It is also
        // kept by key for Cameras().
        auto* tile = new QKxCamera(it.key(), camera, m_content);
        m_grid->addWidget(tile, row, column);
        m_cameras.insert(it.key(), tile);
    }
}
