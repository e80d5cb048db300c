// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QMap>
#include <QScrollArea>
#include <QString>

class QGridLayout;
class QKxCamera;

// A scrollable grid of camera tiles laid out from a JSON configuration.
//
// A configuration file is outside input: a grid takes at most MaxCameras tiles (the
// first ones in key order), and a tile whose row or column lies outside 0 to
// MaxGridIndex is left out, each with a warning. Qt's grid layout keeps a cell for
// every row and column up to the largest one used, so one far position would take
// gigabytes or overflow its cell count.
class QKxCameraesWindow : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int MaxCameras = 256;
    static constexpr int MaxGridIndex = 255;

    QKxCameraesWindow(const QString& name, const QJsonObject& config, QWidget* parent = nullptr);

    QGridLayout* Grid() const { return m_grid; }
    QMap<QString, QKxCamera*> Cameras() const { return m_cameras; }

private:
    QWidget* m_content = nullptr;
    QGridLayout* m_grid = nullptr;
    QMap<QString, QKxCamera*> m_cameras;
};
