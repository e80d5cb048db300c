// SPDX-License-Identifier: MIT
// Row 5: decoding controller-link frames against QJsonDocument::fromJson of the same
// bodies: one large body arriving in 4 KiB chunks (100 MiB and 10 MiB, for linearity)
// and 10,000 small frames arriving in one chunk. The large bodies have a second
// baseline, what any receiver must do: copy the chunks into one buffer, then parse it.
//
// The frames are built here from the wire format ('M' 'X' 9999 length, big-endian,
// then the indented JSON body), so that the input does not depend on the encoder.
#include "link/kxprotocol.h"

#include "benchcollect.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVector>
#include <QtEndian>

#include <map>

#include <sys/resource.h>

namespace {

constexpr int kChunk = 4096;
constexpr int kSmallFrames = 10000;

QByteArray frameFor(const QByteArray& body)
{
    QByteArray frame(8, Qt::Uninitialized);
    frame[0] = 'M';
    frame[1] = 'X';
    qToBigEndian<quint16>(9999, frame.data() + 2);
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), frame.data() + 4);
    return frame + body;
}

// An indented JSON object of rows, just under `bytes` long (the frame limit is
// exactly 100 MiB, and a body of that size must pass).
QByteArray largeBody(int bytes)
{
    QByteArray body;
    body.reserve(bytes);
    body += "{\n    \"cmd\": 2,\n    \"rows\": [\n";
    const QByteArray tail = "\n    ]\n}\n";
    for (int i = 0;; ++i) {
        QByteArray row = "        {\n            \"id\": " + QByteArray::number(i)
            + ",\n            \"name\": \"row " + QByteArray::number(i)
            + "\",\n            \"value\": " + QByteArray::number(i * 0.25) + "\n        }";
        if (body.size() + row.size() + 2 + tail.size() >= bytes)
            break;
        if (i > 0)
            body += ",\n";
        body += row;
    }
    body += tail;
    return body;
}

// Minor page faults of the process so far: the large cases report those of their
// timed messages, which is where fresh memory costs.
long minorFaults()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

struct LargeInput
{
    QByteArray body;
    QByteArray frame;
};

const LargeInput& largeInput(int mebibytes)
{
    static std::map<int, LargeInput> inputs;
    auto it = inputs.find(mebibytes);
    if (it == inputs.end()) {
        LargeInput input;
        input.body = largeBody(mebibytes * 1024 * 1024 - 64);
        input.frame = frameFor(input.body);
        it = inputs.emplace(mebibytes, std::move(input)).first;
    }
    return it->second;
}

struct SmallInput
{
    QVector<QByteArray> bodies;
    QByteArray stream;
};

const SmallInput& smallInput()
{
    static SmallInput input;
    if (input.bodies.isEmpty()) {
        for (int i = 0; i < kSmallFrames; ++i) {
            const QByteArray body = "{\n    \"cmd\": 2,\n    \"id\": " + QByteArray::number(i)
                + ",\n    \"text\": \"status " + QByteArray::number(i) + "\"\n}\n";
            input.bodies.append(body);
            input.stream += frameFor(body);
        }
    }
    return input;
}

// Hands every decoded message out of the queue; returns how many there were.
int drain(KX_PROTOCOL_PARSER& parser)
{
    int count = 0;
    while (parser.hasMessage()) {
        benchmark::DoNotOptimize(parser.firstMessage()->json.size());
        parser.removeFirstMessage();
        ++count;
    }
    return count;
}

// Feeds one frame in 4 KiB chunks to the parser; returns the messages delivered.
int decodeInChunks(KX_PROTOCOL_PARSER& parser, const LargeInput& input)
{
    const char* data = input.frame.constData();
    const int size = input.frame.size();
    int messages = 0;
    for (int offset = 0; offset < size; offset += kChunk) {
        // A socket read hands over a fresh chunk; raw data avoids measuring a copy
        // the decoder does not make.
        parser.appendData(QByteArray::fromRawData(data + offset, qMin(kChunk, size - offset)));
        messages += drain(parser);
    }
    return messages;
}

// A receiver without a decoder of its own: the chunks are copied into one buffer of
// the announced length, fresh for each message, and the body parsed from it.
int receiveThenParse(const LargeInput& input)
{
    const char* data = input.frame.constData();
    const int size = input.frame.size();
    QByteArray received;
    received.reserve(size);
    for (int offset = 0; offset < size; offset += kChunk)
        received.append(data + offset, qMin(kChunk, size - offset));
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromRawData(received.constData() + 8, size - 8)).object();
    benchmark::DoNotOptimize(object.size());
    return object.isEmpty() ? 0 : 1;
}

// The large cases run one message per repetition. Each side first runs once untimed,
// so that neither pays for memory the process has never touched before (on a virtual
// machine the first touch of fresh memory can cost more than the parse). The decoder
// is one for the whole run, as the link keeps one for its connection.
void decodeLarge(benchmark::State& state, int mebibytes)
{
    const LargeInput& input = largeInput(mebibytes);
    KX_PROTOCOL_PARSER parser;
    parser.reset();
    decodeInChunks(parser, input);
    const long faults = minorFaults();
    BenchCollect::Region region;
    for (auto _ : state) {
        if (decodeInChunks(parser, input) != 1) {
            state.SkipWithError("the decoder did not deliver the message");
            break;
        }
    }
    const int size = input.frame.size();
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["MiB"] = mebibytes;
    state.counters["faults"] = double(minorFaults() - faults) / double(state.iterations());
}

void receiveLarge(benchmark::State& state, int mebibytes)
{
    const LargeInput& input = largeInput(mebibytes);
    receiveThenParse(input);
    const long faults = minorFaults();
    BenchCollect::Region region;
    for (auto _ : state) {
        if (receiveThenParse(input) != 1) {
            state.SkipWithError("the body does not parse");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * input.frame.size());
    state.counters["MiB"] = mebibytes;
    state.counters["faults"] = double(minorFaults() - faults) / double(state.iterations());
}

void parseLarge(benchmark::State& state, int mebibytes)
{
    const LargeInput& input = largeInput(mebibytes);
    benchmark::DoNotOptimize(QJsonDocument::fromJson(input.body).object().size());
    const long faults = minorFaults();
    BenchCollect::Region region;
    for (auto _ : state) {
        const QJsonObject object = QJsonDocument::fromJson(input.body).object();
        if (object.isEmpty()) {
            state.SkipWithError("the body does not parse");
            break;
        }
        benchmark::DoNotOptimize(object.size());
    }
    state.SetBytesProcessed(state.iterations() * input.body.size());
    state.counters["MiB"] = mebibytes;
    state.counters["faults"] = double(minorFaults() - faults) / double(state.iterations());
}

void BM_Decode_100MiB_Chunks(benchmark::State& state) { decodeLarge(state, 100); }
void BM_Decode_10MiB_Chunks(benchmark::State& state) { decodeLarge(state, 10); }
void BM_FromJson_100MiB(benchmark::State& state) { parseLarge(state, 100); }
void BM_FromJson_10MiB(benchmark::State& state) { parseLarge(state, 10); }
void BM_ReceiveThenFromJson_100MiB(benchmark::State& state) { receiveLarge(state, 100); }
void BM_ReceiveThenFromJson_10MiB(benchmark::State& state) { receiveLarge(state, 10); }

void BM_Decode_SmallFrames(benchmark::State& state)
{
    const SmallInput& input = smallInput();
    // One parser for the whole run, as the link keeps one for its connection.
    KX_PROTOCOL_PARSER parser;
    parser.reset();
    BenchCollect::Region region;
    for (auto _ : state) {
        parser.appendData(input.stream);
        if (drain(parser) != kSmallFrames) {
            state.SkipWithError("the decoder did not deliver every message");
            break;
        }
    }
    state.counters["frames"] = kSmallFrames;
}

void BM_FromJson_SmallBodies(benchmark::State& state)
{
    const SmallInput& input = smallInput();
    BenchCollect::Region region;
    for (auto _ : state) {
        for (const QByteArray& body : input.bodies)
            benchmark::DoNotOptimize(QJsonDocument::fromJson(body).object().size());
    }
    state.counters["frames"] = kSmallFrames;
}

// The same parses with every document kept until all are parsed, as a decoder that
// must queue every message of a chunk before the caller takes the first one keeps them.
// Shows what holding 10,000 documents at once costs the allocator and the caches.
void BM_FromJson_SmallBodies_Held(benchmark::State& state)
{
    const SmallInput& input = smallInput();
    QVector<QJsonObject> held;
    held.reserve(input.bodies.size());
    BenchCollect::Region region;
    for (auto _ : state) {
        for (const QByteArray& body : input.bodies)
            held.append(QJsonDocument::fromJson(body).object());
        for (const QJsonObject& object : held)
            benchmark::DoNotOptimize(object.size());
        held.clear();
        held.reserve(input.bodies.size());
    }
    state.counters["frames"] = kSmallFrames;
}

} // namespace

BENCHMARK(BM_Decode_100MiB_Chunks)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FromJson_100MiB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReceiveThenFromJson_100MiB)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Decode_10MiB_Chunks)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FromJson_10MiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReceiveThenFromJson_10MiB)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Decode_SmallFrames)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FromJson_SmallBodies)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FromJson_SmallBodies_Held)->Unit(benchmark::kMillisecond)->Iterations(5);
