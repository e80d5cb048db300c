// SPDX-License-Identifier: MIT
#include "composition/qkxgraphicsview.h"
#include "behaviours/qkxreservednames.h"

#include <QGraphicsScene>
#include <QJsonArray>

QKxGraphicsView::QKxGraphicsView(QWidget* parent, const QJsonObject& config)
    : QGraphicsView(parent)
{
    m_scene = new QGraphicsScene(this);
    setScene(m_scene);
    if (config.isEmpty())
        return;

    const QJsonValue name = config.value(QLatin1String(kxname::scene_name));
    m_scene->setObjectName(name.isString() ? name.toString() : QStringLiteral("scene"));

    const QJsonArray rect = config.value(QLatin1String(kxname::scene_rect)).toArray();
    if (rect.size() >= 4)
        m_scene->setSceneRect(rect.at(0).toDouble(), rect.at(1).toDouble(), rect.at(2).toDouble(),
                              rect.at(3).toDouble());
}

QKxGraphicsView::~QKxGraphicsView()
{
    // The scene is our child and goes with us; detach it first so that the view never
    // paints a scene that is being destroyed.
    setScene(nullptr);
}
