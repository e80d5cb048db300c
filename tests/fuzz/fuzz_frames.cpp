// SPDX-License-Identifier: MIT
// The controller link's frame decoder. The first byte of the input picks how the rest
// is cut into chunks; the stream is decoded once whole and once chunk by chunk, and
// both must give the same messages and stop at the same framing error.
#include "link/kxprotocol.h"

#include <QJsonDocument>

#include <cstdlib>

namespace {

// Chunk sizes from a small generator seeded by the input: short chunks, with now and
// then a long one, so headers and bodies are split at every place.
class ChunkSizes
{
public:
    explicit ChunkSizes(uint8_t seed) : m_state(seed * 2654435761u + 1u), m_limit(1u << (seed & 7)) {}
    int next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return int(1 + m_state % (m_limit * 3));
    }

private:
    uint32_t m_state;
    uint32_t m_limit;
};

struct Decoded
{
    QList<QByteArray> messages;
    bool failed = false;
};

Decoded drain(KX_PROTOCOL_PARSER& parser, bool failed)
{
    Decoded result;
    result.failed = failed;
    while (parser.hasMessage()) {
        result.messages.append(QJsonDocument(parser.firstMessage()->json).toJson(QJsonDocument::Compact));
        parser.removeFirstMessage();
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray stream(reinterpret_cast<const char*>(data) + 1, int(size - 1));

    KX_PROTOCOL_PARSER whole;
    const Decoded once = drain(whole, !whole.appendData(stream) && !stream.isEmpty());

    KX_PROTOCOL_PARSER pieces;
    ChunkSizes sizes(data[0]);
    bool failed = false;
    for (int offset = 0; offset < stream.size() && !failed;) {
        const int length = qMin(sizes.next(), stream.size() - offset);
        failed = !pieces.appendData(stream.mid(offset, length));
        offset += length;
        // The link hands back kept room when idle; that must never lose a byte.
        if (pieces.holdsRoom())
            pieces.releaseRoom();
    }
    const Decoded chunked = drain(pieces, failed);

    if (once.failed != chunked.failed || once.messages != chunked.messages) {
        fprintf(stderr, "whole: %d messages, failed %d; in chunks: %d messages, failed %d\n",
                int(once.messages.size()), once.failed, int(chunked.messages.size()), chunked.failed);
        std::abort();
    }
    if (!once.failed && whole.buffer != pieces.buffer) {
        fprintf(stderr, "the bytes left over differ: %d against %d\n", int(whole.buffer.size()),
                int(pieces.buffer.size()));
        std::abort();
    }
    return 0;
}
