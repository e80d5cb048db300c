// SPDX-License-Identifier: MIT
#include "composition/qkxcamera.h"

#include "composition/qkxlabel.h"
#include "composition/qkxpicture.h"

#include <QJsonArray>

namespace {

// QJsonValue::toInt gives 0 for another type and for a number with a fraction.
int wholeNumber(const QJsonValue& value)
{
    // Clamps to ±10000: 25000 becomes 10000, and 3.5 or a string first becomes 0 through toInt.
    return qBound(-QKxCamera::MaxCoordinate, value.toInt(), QKxCamera::MaxCoordinate);
}

// Missing _x, _y, _w or _h keys give 0. A _rect array with at least four entries overrides all
// four values, and any further entries are ignored.
QRect rectFrom(const QJsonObject& camera, const QString& prefix)
{
    QRect rect(wholeNumber(camera.value(prefix + QStringLiteral("_x"))),
               wholeNumber(camera.value(prefix + QStringLiteral("_y"))),
               wholeNumber(camera.value(prefix + QStringLiteral("_w"))),
               wholeNumber(camera.value(prefix + QStringLiteral("_h"))));
    const QJsonArray array = camera.value(prefix + QStringLiteral("_rect")).toArray();
    if (array.size() >= 4)
        rect = QRect(wholeNumber(array.at(0)), wholeNumber(array.at(1)), wholeNumber(array.at(2)),
                     wholeNumber(array.at(3)));
    return rect;
}

} // namespace

QKxCamera::QKxCamera(const QString& key, const QJsonObject& camera, QWidget* parent)
    : QWidget(parent)
{
    // The tile carries a prefixed name while the picture carries the bare key, so a lookup by the
    // camera key finds the picture.
    setObjectName(QStringLiteral("QKxCamera_") + key);
    const int space = wholeNumber(camera.value(QStringLiteral("space")));
    // Both rectangles move by the same spacing on both axes; a space of 5 puts a title at (0,0) at
    // (5,5).
    const QRect title = rectFrom(camera, QStringLiteral("title")).translated(space, space);
    const QRect picture = rectFrom(camera, QStringLiteral("pic")).translated(space, space);

    m_picture = new QKxPicture(this);
    m_picture->setObjectName(key);
    m_picture->setGeometry(picture);
    m_picture->show();

    const QJsonValue text = camera.value(QStringLiteral("title"));
    // A title that is absent or not a string leaves the label empty.
    m_title = text.isString() ? text.toString() : QString();
    m_titleLabel = new QKxLabel(this);
    m_titleLabel->setObjectName(QStringLiteral("QKxCamera_titile_") + key);
    m_titleLabel->setGeometry(title);
    m_titleLabel->setText(m_title);

    // QRect::right() and bottom() are the inclusive edges (left + width - 1).
    setFixedSize(space + qMax(title.right(), picture.right()), space + qMax(title.bottom(), picture.bottom()));
}

// The title label is deleted here; the picture is deleted as a QObject child. Deleting a child
// detaches it from its parent, so the label is not deleted twice.
QKxCamera::~QKxCamera()
{
    delete m_titleLabel;
}
