// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QSharedPointer>

#include "kxprotocolmessage.h"

// One frame: 'M' 'X' 9999 (16 bits) length (32 bits), all big-endian, then the
// indented JSON body. Sets message.length to the body length.
QSharedPointer<QByteArray> packMessage(KX_PROTOCOL_MESSAGE& message);

// Cuts a stream of received chunks back into messages.
struct KX_PROTOCOL_PARSER
{
    static constexpr quint32 MaxLength = 0x6400000;
    static constexpr int HeaderSize = 8;
    // A body at least this long leaves its buffer's room in place for the next one.
    static constexpr quint32 KeepRoomLength = 1 << 20;

    KX_PROTOCOL_MESSAGE current;
    QList<QSharedPointer<KX_PROTOCOL_MESSAGE>> queue;
    QByteArray buffer;
    qint32 state = 0;

    void reset();
    bool appendData(QByteArray chunk);
    // Room for a large body kept after its message while nothing else is buffered;
    // the owner gives it back with releaseRoom once the link has been idle a while.
    bool holdsRoom() const;
    void releaseRoom();
    bool hasMessage() const;
    QSharedPointer<KX_PROTOCOL_MESSAGE> firstMessage() const;
    void removeFirstMessage();

private:
    bool fail();
};
