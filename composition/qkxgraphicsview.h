// SPDX-License-Identifier: MIT
#pragma once

#include <QGraphicsView>
#include <QJsonObject>

class QGraphicsScene;

// A graphics view that brings its own scene, named and sized from its configuration
// in the application description, so that the main module finds it by name.
class QKxGraphicsView : public QGraphicsView
{
    Q_OBJECT
public:
    QKxGraphicsView(QWidget* parent, const QJsonObject& config);
    ~QKxGraphicsView() override;

    QGraphicsScene* Scene() const { return m_scene; }

private:
    QGraphicsScene* m_scene = nullptr;
};
