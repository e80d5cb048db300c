// SPDX-License-Identifier: MIT
// Frames and the streaming decoder, fed whole, byte by byte and cut at every position.
#include "link/kxprotocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QtEndian>
#include <QtTest>

namespace {

QByteArray frameOf(const QJsonObject& json)
{
    KX_PROTOCOL_MESSAGE message;
    message.json = json;
    return *packMessage(message);
}

QByteArray header(quint32 length, const char* marker = "MX", quint16 magic = 9999)
{
    QByteArray bytes(marker, 2);
    bytes.resize(8);
    qToBigEndian<quint16>(magic, bytes.data() + 2);
    qToBigEndian<quint32>(length, bytes.data() + 4);
    return bytes;
}

QByteArray rawFrame(const QByteArray& body)
{
    return header(quint32(body.size())) + body;
}

QJsonObject obj(int n)
{
    return QJsonObject{{"cmd", 2}, {"n", n}, {"text", QStringLiteral("MX frame %1").arg(n)}};
}

struct Outcome
{
    QList<QJsonObject> messages;
    bool failed = false;
    int buffered = 0;
    int state = 0;
};

// Feeds the chunks one call each, as the link does: messages queued by a call are
// delivered even when it met a framing error, and nothing is fed after the error,
// since the link drops the connection then.
Outcome feed(KX_PROTOCOL_PARSER& parser, const QList<QByteArray>& chunks)
{
    Outcome out;
    for (const QByteArray& chunk : chunks) {
        if (out.failed)
            break;
        if (!parser.appendData(chunk))
            out.failed = true;
        while (parser.hasMessage()) {
            const QSharedPointer<KX_PROTOCOL_MESSAGE> message = parser.firstMessage();
            parser.removeFirstMessage();
            if (message->head1 != 'M' || message->head2 != 'X' || message->magic != 9999)
                qWarning("queued message with a wrong header");
            out.messages.append(message->json);
        }
    }
    out.buffered = parser.buffer.size();
    out.state = parser.state;
    return out;
}

QList<QList<QByteArray>> cuttings(const QByteArray& stream)
{
    QList<QList<QByteArray>> all;
    all.append({stream});
    QList<QByteArray> bytes;
    for (char c : stream)
        bytes.append(QByteArray(1, c));
    all.append(bytes);
    for (int at = 1; at < stream.size(); ++at)
        all.append({stream.left(at), stream.mid(at)});
    return all;
}

} // namespace

class TestKxProtocol : public QObject
{
    Q_OBJECT

private slots:
    void packMessage_data();
    void packMessage();
    void decode_data();
    void decode();
    void fourChunks();
    void recoveryOnNewConnection_data();
    void recoveryOnNewConnection();
    void randomChunking();
    void roomOfLargeBodies();
};

void TestKxProtocol::packMessage_data()
{
    QTest::addColumn<QJsonObject>("json");
    QTest::addColumn<QByteArray>("expected");

    QTest::addRow("empty object")
        << QJsonObject() << QByteArray::fromHex("4d58270f00000004") + QByteArray("{\n}\n");
    QTest::addRow("members sorted, indented")
        << QJsonObject{{"b", 1}, {"a", "x"}}
        << QByteArray::fromHex("4d58270f0000001d") + QByteArray("{\n    \"a\": \"x\",\n    \"b\": 1\n}\n");
}

void TestKxProtocol::packMessage()
{
    QFETCH(QJsonObject, json);
    QFETCH(QByteArray, expected);

    KX_PROTOCOL_MESSAGE message;
    message.head1 = 'Z';
    message.magic = 1;
    message.length = -7;
    message.json = json;
    const QSharedPointer<QByteArray> frame = ::packMessage(message);
    QCOMPARE(*frame, expected);
    QCOMPARE(message.length, expected.size() - 8);
}

void TestKxProtocol::decode_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QVariantList>("messages");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<int>("buffered");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("tooLong");

    const QByteArray a = frameOf(obj(1));
    const QByteArray b = frameOf(obj(2));
    const QVariant va = obj(1).toVariantMap();
    const QVariant vb = obj(2).toVariantMap();
    const QVariant empty = QVariantMap();

    QTest::addRow("one frame") << a << QVariantList{va} << false << 0 << 2 << false;
    QTest::addRow("two frames") << a + b << QVariantList{va, vb} << false << 0 << 2 << false;
    QTest::addRow("frame and 5 bytes of the next")
        << a + b.left(5) << QVariantList{va} << false << 5 << 2 << false;
    QTest::addRow("length 0x6400000 waits for its body")
        << header(0x6400000) << QVariantList{} << false << 0 << 1 << false;
    QTest::addRow("length 0x6400001") << header(0x6400001) << QVariantList{} << true << 0 << 0 << true;
    QTest::addRow("length 0x80000000") << header(0x80000000u) << QVariantList{} << true << 0 << 0 << true;
    QTest::addRow("length 0xffffffff") << header(0xffffffffu) << QVariantList{} << true << 0 << 0 << true;
    QTest::addRow("wrong first bytes") << header(4, "MY") + "{\n}\n" << QVariantList{} << true << 0 << 0 << false;
    QTest::addRow("wrong magic") << header(4, "MX", 9998) + "{\n}\n" << QVariantList{} << true << 0 << 0 << false;
    QTest::addRow("body not JSON") << rawFrame("hello") << QVariantList{} << true << 0 << 0 << false;
    QTest::addRow("empty body") << header(0) << QVariantList{} << true << 0 << 0 << false;
    QTest::addRow("array body") << rawFrame("[1, 2]") << QVariantList{empty} << false << 0 << 2 << false;
    QTest::addRow("body containing a marker")
        << frameOf(QJsonObject{{"s", QString::fromLatin1(header(8))}}) + a
        << QVariantList{QJsonObject{{"s", QString::fromLatin1(header(8))}}.toVariantMap(), va}
        << false << 0 << 2 << false;
    QTest::addRow("good frame, then a wrong marker")
        << a + header(4, "XM") + "{\n}\n" << QVariantList{va} << true << 0 << 0 << false;
    QTest::addRow("good frame, then a bad body, then a good frame")
        << a + rawFrame("{nope") + b << QVariantList{va} << true << 0 << 0 << false;
}

void TestKxProtocol::decode()
{
    QFETCH(QByteArray, stream);
    QFETCH(QVariantList, messages);
    QFETCH(bool, failed);
    QFETCH(int, buffered);
    QFETCH(int, state);
    QFETCH(bool, tooLong);

    int run = 0;
    for (const QList<QByteArray>& chunks : cuttings(stream)) {
        if (tooLong)
            QTest::ignoreMessage(QtWarningMsg, "Message length too long");
        KX_PROTOCOL_PARSER parser;
        parser.reset();
        const Outcome out = feed(parser, chunks);
        QVariantList got;
        for (const QJsonObject& json : out.messages)
            got.append(json.toVariantMap());
        const QByteArray where = "cutting " + QByteArray::number(run++) + " in "
            + QByteArray::number(chunks.size()) + " chunks";
        QVERIFY2(got == messages, where);
        QVERIFY2(out.failed == failed, where);
        QVERIFY2(out.buffered == buffered, where);
        QVERIFY2(out.state == state, where);
    }
}

// A header and its body in different chunks: the header is consumed when read and
// the body is taken as soon as all of it has arrived.
void TestKxProtocol::fourChunks()
{
    const QByteArray frame = frameOf(obj(7));
    const int middle = 8 + (frame.size() - 8) / 2;
    KX_PROTOCOL_PARSER parser;
    parser.reset();

    QVERIFY(parser.appendData(frame.left(3)));
    QCOMPARE(parser.buffer.size(), 3);
    QVERIFY(parser.appendData(frame.mid(3, 5)));
    QCOMPARE(parser.buffer.size(), 0);
    QCOMPARE(parser.state, 1);
    QVERIFY(parser.appendData(frame.mid(8, middle - 8)));
    QVERIFY(!parser.hasMessage());
    QVERIFY(parser.appendData(frame.mid(middle)));
    QVERIFY(parser.hasMessage());
    const QSharedPointer<KX_PROTOCOL_MESSAGE> message = parser.firstMessage();
    QCOMPARE(message->json, obj(7));
    QCOMPARE(message->length, frame.size() - 8);
    parser.removeFirstMessage();
    QVERIFY(!parser.hasMessage());
    QVERIFY(!parser.appendData(QByteArray()));
}

// The link drops the connection after a framing error and resets the parser when the
// next one is made: whatever the parser kept must not spoil the new connection's
// first frame, and nothing delivered before may come again.
void TestKxProtocol::recoveryOnNewConnection_data()
{
    QTest::addColumn<QByteArray>("broken");
    QTest::addColumn<bool>("reportsError");

    const QByteArray a = frameOf(obj(1));
    QTest::addRow("wrong marker") << a + header(4, "MY") + "{\n}\n" << true;
    QTest::addRow("length too long") << a + header(0x6400001) << true;
    QTest::addRow("body not JSON") << a + rawFrame("]]]]") << true;
    QTest::addRow("lost in the middle of a header") << a + frameOf(obj(9)).left(6) << false;
    QTest::addRow("lost in the middle of a body") << a + frameOf(obj(9)).left(20) << false;
}

void TestKxProtocol::recoveryOnNewConnection()
{
    QFETCH(QByteArray, broken);
    QFETCH(bool, reportsError);

    if (broken.contains(header(0x6400001)))
        QTest::ignoreMessage(QtWarningMsg, "Message length too long");
    KX_PROTOCOL_PARSER parser;
    parser.reset();
    const Outcome first = feed(parser, {broken});
    QCOMPARE(first.failed, reportsError);
    QCOMPARE(first.messages, QList<QJsonObject>{obj(1)});

    parser.reset();
    const Outcome second = feed(parser, {frameOf(obj(2))});
    QVERIFY(!second.failed);
    QCOMPARE(second.messages, QList<QJsonObject>{obj(2)});
    QCOMPARE(second.buffered, 0);
}

// Random frames cut into random chunks, with garbage slipped in now and then. After a
// framing error the feed goes on from the next frame boundary, as a new connection
// would. Delivered messages are real frames, each once, in order; the buffer never
// holds more than one frame plus one chunk.
void TestKxProtocol::randomChunking()
{
    QRandomGenerator random(20261213);
    for (int round = 0; round < 200; ++round) {
        const int count = random.bounded(1, 40);
        QList<QByteArray> frames;
        int largestFrame = 0;
        for (int i = 0; i < count; ++i) {
            QJsonObject json = obj(i);
            if (random.bounded(10) == 0)
                json.insert("pad", QString(random.bounded(20000), QLatin1Char('x')));
            QByteArray frame = frameOf(json);
            if (random.bounded(12) == 0) // garbage where a header should start
                frame.prepend(QByteArray(random.bounded(1, 12), char(random.bounded(256))));
            largestFrame = qMax(largestFrame, frame.size());
            frames.append(frame);
        }

        KX_PROTOCOL_PARSER parser;
        parser.reset();
        QList<int> delivered;
        int frameIndex = 0;
        QByteArray pending;
        int maxChunk = 0;
        while (frameIndex < frames.size() || !pending.isEmpty()) {
            while (pending.size() < 64 && frameIndex < frames.size())
                pending += frames.at(frameIndex++);
            const int size = qMin(pending.size(), 1 + int(random.bounded(quint32(pending.size() + 64))));
            const QByteArray chunk = pending.left(size);
            pending.remove(0, size);
            maxChunk = qMax(maxChunk, chunk.size());

            const bool ok = parser.appendData(chunk);
            while (parser.hasMessage()) {
                const int n = parser.firstMessage()->json.value("n").toInt(-1);
                parser.removeFirstMessage();
                QVERIFY2(delivered.isEmpty() || n > delivered.last(), "duplicate or reordered message");
                delivered.append(n);
            }
            QVERIFY(parser.buffer.size() <= largestFrame + maxChunk + 64);
            if (!ok) {
                QCOMPARE(parser.buffer.size(), 0);
                QCOMPARE(parser.state, 0);
                pending.clear(); // the connection is dropped; the next starts on a frame
                parser.reset();
            }
        }
        for (int n : delivered)
            QVERIFY(n >= 0 && n < count);
    }
}

// The room of a large body stays for the next large one and goes when a small frame
// follows or the owner releases it; messages come out whole either way.
void TestKxProtocol::roomOfLargeBodies()
{
    const QByteArray large = rawFrame(QJsonDocument(QJsonObject{{"cmd", 2}, {"pad", QString(3 << 20, 'x')}}).toJson());
    const QByteArray small = frameOf(obj(7));
    const auto inChunks = [](const QByteArray& frame) {
        QList<QByteArray> chunks;
        for (int offset = 0; offset < frame.size(); offset += 4096)
            chunks.append(frame.mid(offset, 4096));
        return chunks;
    };

    KX_PROTOCOL_PARSER parser;
    parser.reset();
    QCOMPARE(feed(parser, inChunks(large)).messages.size(), 1);
    QVERIFY(parser.holdsRoom());
    const int room = parser.buffer.capacity();
    QVERIFY(room >= 3 << 20);

    // The next large body fills the same room.
    const Outcome second = feed(parser, inChunks(large));
    QCOMPARE(second.messages.size(), 1);
    QCOMPARE(second.messages.first().value("pad").toString().size(), 3 << 20);
    QCOMPARE(parser.buffer.capacity(), room);

    QCOMPARE(feed(parser, {small}).messages, QList<QJsonObject>{obj(7)});
    QVERIFY(!parser.holdsRoom());
    QCOMPARE(parser.buffer.capacity(), 0);

    feed(parser, inChunks(large));
    QVERIFY(parser.holdsRoom());
    parser.releaseRoom();
    QVERIFY(!parser.holdsRoom());
    QCOMPARE(parser.buffer.capacity(), 0);

    // A large body followed by the start of a small frame in one chunk keeps only that start.
    const Outcome mixed = feed(parser, inChunks(large + small.left(5)));
    QCOMPARE(mixed.messages.size(), 1);
    QVERIFY(parser.buffer.capacity() < 1 << 20);
    QCOMPARE(feed(parser, {small.mid(5)}).messages, QList<QJsonObject>{obj(7)});
}

QTEST_GUILESS_MAIN(TestKxProtocol)
#include "tst_kxprotocol.moc"
