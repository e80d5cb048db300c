// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QMap>
#include <QScrollArea>
#include <QString>

class QGridLayout;
class QKxCamera;

// A scrollable grid of camera tiles laid out from a JSON configuration.
class QKxCameraesWindow : public QScrollArea
{
    Q_OBJECT
public:
    QKxCameraesWindow(const QString& name, const QJsonObject& config, QWidget* parent = nullptr);

    QGridLayout* Grid() const { return m_grid; }
    QMap<QString, QKxCamera*> Cameras() const { return m_cameras; }

private:
    QWidget* m_content = nullptr;
    QGridLayout* m_grid = nullptr;
    QMap<QString, QKxCamera*> m_cameras;
};
