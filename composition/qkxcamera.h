// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QString>
#include <QWidget>

class QKxLabel;
class QKxPicture;

// One fixed-size tile of the camera grid: a title label and an empty picture frame
// named after the camera key, for other code to draw into. Every coordinate, size and
// spacing of the configuration is bounded to -MaxCoordinate to MaxCoordinate pixels,
// so that their sums cannot overflow.
class QKxCamera : public QWidget
{
    Q_OBJECT
public:
    static constexpr int MaxCoordinate = 10000;

    QKxCamera(const QString& key, const QJsonObject& camera, QWidget* parent);
    ~QKxCamera() override;

    QString Title() const { return m_title; }
    QKxLabel* TitleLabel() const { return m_titleLabel; }
    QKxPicture* Picture() const { return m_picture; }

private:
    QString m_title;
    QKxLabel* m_titleLabel = nullptr;
    QKxPicture* m_picture = nullptr;
};
