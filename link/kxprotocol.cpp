// SPDX-License-Identifier: MIT
#include "link/kxprotocol.h"

// TODO(link): frames land with the controller link.
QSharedPointer<QByteArray> packMessage(KX_PROTOCOL_MESSAGE&)
{
    return QSharedPointer<QByteArray>::create();
}

void KX_PROTOCOL_PARSER::reset()
{
    state = 0;
    buffer.clear();
}

bool KX_PROTOCOL_PARSER::appendData(QByteArray)
{
    return false;
}

bool KX_PROTOCOL_PARSER::hasMessage() const
{
    return !queue.isEmpty();
}

QSharedPointer<KX_PROTOCOL_MESSAGE> KX_PROTOCOL_PARSER::firstMessage() const
{
    return queue.first();
}

void KX_PROTOCOL_PARSER::removeFirstMessage()
{
    queue.removeFirst();
}
