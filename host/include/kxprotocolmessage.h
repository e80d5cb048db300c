// SPDX-License-Identifier: MIT
#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QSharedPointer>
#include <QtGlobal>

// One message of the controller link, as it travels through the shell and to the main
// module. A sender fills only json; the frame encoder writes the header fields.
struct KX_PROTOCOL_MESSAGE
{
    qint8 head1 = 'M';
    qint8 head2 = 'X';
    qint16 magic = 9999;
    qint32 length = 0;
    QJsonObject json;
};

Q_DECLARE_METATYPE(QSharedPointer<KX_PROTOCOL_MESSAGE>)
