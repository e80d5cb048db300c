// SPDX-License-Identifier: MIT
#include "composition/qkxcameraeswindow.h"

#include "composition/qkxcamera.h"

#include <QGridLayout>
#include <QJsonArray>

QKxCameraesWindow::QKxCameraesWindow(const QString& name, const QJsonObject& config, QWidget* parent)
    : QScrollArea(parent)
{
    m_content = new QWidget(this);
    m_grid = new QGridLayout(m_content);
    setObjectName(name);
    setWidget(m_content);
    setWidgetResizable(true);

    // QJsonObject keeps its members sorted by key, so tiles are made in key order.
    const QJsonObject cameras = config.value(QStringLiteral("cameraes")).toObject();
    for (auto it = cameras.begin(); it != cameras.end(); ++it) {
        const QJsonObject camera = it.value().toObject();
        auto* tile = new QKxCamera(it.key(), camera, m_content);
        const QJsonArray position = camera.value(QStringLiteral("position")).toArray();
        int row = 0;
        int column = 0;
        if (position.size() >= 2) {
            row = position.at(0).toInt();
            column = position.at(1).toInt();
        } else {
            row = camera.value(QStringLiteral("pos_x")).toInt();
            column = camera.value(QStringLiteral("pos_y")).toInt();
        }
        m_grid->addWidget(tile, row, column);
        m_cameras.insert(it.key(), tile);
    }
}
