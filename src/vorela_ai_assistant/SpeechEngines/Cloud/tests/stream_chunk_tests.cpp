#include "SpeechEngines/Cloud/stream_chunk.h"

#include "OnlineServiceStandIns/speech_service_fake.h"

#include <gtest/gtest.h>

namespace vorela::speech {
namespace {

using Fake = Platform::ServiceFakes::SpeechServiceFake;

Fake::Audio sampleAudio()
{
    Fake::Audio audio;
    audio.data = QByteArrayLiteral("ID3\x01\x02");
    audio.format = QStringLiteral("mp3");
    audio.durationMs = 1500;
    audio.marks = {{QStringLiteral("Hello"), 0, 5, 0, 250}, {QStringLiteral("world"), 6, 11, 250, 600}};
    return audio;
}

TEST(StreamChunk, DecodesTheServicesWireForm)
{
    const StreamChunk chunk = StreamChunk::fromProtobufData(
        Fake::streamChunkMessage(2, sampleAudio(), true, QStringLiteral("")));
    EXPECT_EQ(chunk.chunkIndex, 2);
    EXPECT_EQ(chunk.audioData, QByteArrayLiteral("ID3\x01\x02"));
    EXPECT_EQ(chunk.audioFormat, QStringLiteral("mp3"));
    EXPECT_EQ(chunk.audioDurationMs, 1500);
    ASSERT_EQ(chunk.speechMarks.size(), 2);
    EXPECT_EQ(chunk.speechMarks[1], (StreamChunk::Mark{QStringLiteral("world"), 6, 11, 250, 600}));
    EXPECT_TRUE(chunk.isFinal);
    EXPECT_FALSE(chunk.contextToken.has_value());
    // Present even when empty.
    ASSERT_TRUE(chunk.error.has_value());
    EXPECT_TRUE(chunk.error->isEmpty());
}

TEST(StreamChunk, AnEmptyMessageHasEveryFieldAtItsDefault)
{
    const StreamChunk chunk = StreamChunk::fromProtobufData(QByteArray());
    EXPECT_EQ(chunk, StreamChunk());
    EXPECT_TRUE(chunk.serialized().isEmpty());
}

TEST(StreamChunk, KeepsFieldsItDoesNotDefineAndWritesThemBack)
{
    // Field 15, varint 7.
    const QByteArray withUnknown = Fake::streamChunkMessage(1, sampleAudio(), false) + QByteArray("\x78\x07", 2);
    const StreamChunk chunk = StreamChunk::fromProtobufData(withUnknown);
    EXPECT_FALSE(chunk.unknownFields.isEmpty());
    const StreamChunk again = StreamChunk::fromProtobufData(chunk.serialized());
    EXPECT_EQ(again, chunk);
    EXPECT_NE(qHash(again), qHash(StreamChunk()));
    EXPECT_TRUE(chunk.debugDescription().startsWith(QStringLiteral("StreamChunk(chunkIndex: 1")));
}

TEST(StreamChunk, RefusesBrokenMessages)
{
    QByteArray deep;
    for (int i = 0; i < 101; ++i)
        deep += char((9 << 3) | 3); // start group 9
    for (int i = 0; i < 101; ++i)
        deep += char((9 << 3) | 4); // end group 9
    const QList<QByteArray> broken{
        QByteArray("\x12\x05\x01", 3), // bytes field shorter than its length
        QByteArray("\x08", 1), // a tag without its value
        QByteArray("\x08\x80\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01", 12), // an 11-byte varint
        QByteArray("\x1a\x02\xff\xfe", 4), // a string that is not UTF-8
        QByteArray("\x07", 1), // wire type 7
        deep,
    };
    for (const QByteArray& bytes : broken)
        EXPECT_THROW(StreamChunk::fromProtobufData(bytes), StreamChunkDecodingError) << bytes.toHex().constData();
}

} // namespace
} // namespace vorela::speech
