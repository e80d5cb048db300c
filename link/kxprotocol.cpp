// SPDX-License-Identifier: MIT
#include "link/kxprotocol.h"

#include <cstring>

#include <QDataStream>
#include <QIODevice>
#include <QJsonDocument>
#include <QtDebug>
#include <QtEndian>

namespace {

constexpr qint8 Head1 = 'M';
constexpr qint8 Head2 = 'X';
constexpr qint16 Magic = 9999;

enum State : qint32 { ExpectHeader = 0, ExpectBody = 1, Completed = 2 };

} // namespace

QSharedPointer<QByteArray> packMessage(KX_PROTOCOL_MESSAGE& message)
{
    const QByteArray body = QJsonDocument(message.json).toJson();
    message.length = body.size();

    auto frame = QSharedPointer<QByteArray>::create();
    frame->reserve(KX_PROTOCOL_PARSER::HeaderSize + body.size());
    {
        QDataStream out(frame.data(), QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_0);
        out << Head1 << Head2 << Magic << message.length;
    }
    frame->append(body);
    return frame;
}

void KX_PROTOCOL_PARSER::reset()
{
    state = ExpectHeader;
    buffer = QByteArray();
}

// A framing error leaves the stream at an unknown position: a JSON body may itself
// contain "MX", so there is no marker to search for. Everything buffered is dropped
// and the owner is expected to drop the connection, so that the next bytes the parser
// sees start a frame.
bool KX_PROTOCOL_PARSER::fail()
{
    reset();
    return false;
}

// Decoding walks the buffer with a read offset and removes what it consumed once at
// the end of the call, so each received byte is copied a bounded number of times
// however the stream is cut into chunks.
bool KX_PROTOCOL_PARSER::appendData(QByteArray chunk)
{
    if (chunk.isEmpty())
        return false;

    if (buffer.isEmpty() && buffer.capacity() < chunk.size())
        buffer = std::move(chunk);
    else
        buffer.append(chunk);

    const char* data = buffer.constData();
    const quint32 size = quint32(buffer.size());
    quint32 offset = 0;
    // One raw view of the buffer, re-pointed at each body: fromRawData would allocate
    // a fresh header for every message, setRawData reuses this one.
    QByteArray body;
    bool lastBodyLarge = false;

    for (;;) {
        const quint32 remaining = size - offset;
        if (state != ExpectBody) {
            if (remaining < quint32(HeaderSize))
                break;
            const char* header = data + offset;
            current.head1 = qint8(header[0]);
            current.head2 = qint8(header[1]);
            current.magic = qFromBigEndian<qint16>(header + 2);
            if (current.head1 != Head1 || current.head2 != Head2 || current.magic != Magic)
                return fail();
            current.length = qFromBigEndian<qint32>(header + 4);
            if (quint32(current.length) > MaxLength) {
                qWarning("Message length too long");
                return fail();
            }
            offset += HeaderSize;
            state = ExpectBody;
        } else {
            const quint32 length = quint32(current.length);
            if (remaining < length)
                break;
            // The body is parsed in place, without a copy.
            body.setRawData(data + offset, length);
            const QJsonDocument document = QJsonDocument::fromJson(body);
            if (document.isNull())
                return fail();
            current.json = document.object();
            offset += length;
            lastBodyLarge = length >= KeepRoomLength;
            state = Completed;
            // The record takes the current message over; the list's node is made empty
            // and swapped with it, which spares the reference counting of a copy.
            auto message = QSharedPointer<KX_PROTOCOL_MESSAGE>::create(std::move(current));
            queue.append(QSharedPointer<KX_PROTOCOL_MESSAGE>());
            queue.last().swap(message);
        }
    }

    if (offset == size) {
        // The room of a large body is kept for the next one: giving 100 MiB back to the
        // system and taking it again costs a page fault per page, several times the
        // copy. A small message last in the chunk gives it back.
        if (lastBodyLarge && buffer.capacity() > 0)
            buffer.resize(0);
        else
            buffer = QByteArray();
    } else if (offset > 0) {
        // What is left moves to the front of the room: removing the consumed head
        // would, with Qt 6, leave its space in front of the data, where the next
        // appends cannot use it.
        const int rest = int(size - offset);
        std::memmove(buffer.data(), buffer.constData() + offset, size_t(rest));
        buffer.resize(rest);
        // Room kept for a large body that has been consumed is given back, unless the
        // body that has started needs it.
        const bool nextLarge = state == ExpectBody && quint32(current.length) >= KeepRoomLength;
        if (!nextLarge && buffer.capacity() > int(KeepRoomLength) && buffer.capacity() / 4 > buffer.size())
            buffer.squeeze();
    }
    // A body announced by a valid header is bounded by MaxLength; holding room for
    // all of it spares the reallocations while it trickles in.
    if (state == ExpectBody && quint32(buffer.capacity()) < quint32(current.length))
        buffer.reserve(current.length);
    return true;
}

bool KX_PROTOCOL_PARSER::holdsRoom() const
{
    return buffer.isEmpty() && buffer.capacity() > 0;
}

void KX_PROTOCOL_PARSER::releaseRoom()
{
    if (buffer.isEmpty())
        buffer = QByteArray();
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
