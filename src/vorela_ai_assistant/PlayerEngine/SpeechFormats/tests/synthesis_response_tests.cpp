#include "PlayerEngine/SpeechFormats/synthesis_response.h"

#include "audio_synthesis_response.pb.h"

#include <gtest/gtest.h>

using namespace vorela::speech;

namespace {

QByteArray serialized(const ::AudioSynthesisResponse& message)
{
    const std::string bytes = message.SerializeAsString();
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void addChunk(::AudioSynthesisResponse& message, const std::string& type, double start, double end, int from, int to,
              const std::string& value)
{
    auto* chunk = message.mutable_speechmarks()->add_chunks();
    chunk->set_type(type);
    chunk->set_starttime(start);
    chunk->set_endtime(end);
    chunk->set_start(from);
    chunk->set_end(to);
    chunk->set_value(value);
}

TEST(SynthesisResponse, AnEmptyBodyIsEmptyMp3WithoutMarks)
{
    const auto response = SynthesisResponse::fromProtobufData({});
    EXPECT_TRUE(response.audioData.isEmpty());
    EXPECT_EQ(response.format, AudioFormat::mp3);
    EXPECT_TRUE(response.speechMarks.isEmpty());
}

TEST(SynthesisResponse, TakesTheAudioAndTheInnerMarksInOrder)
{
    ::AudioSynthesisResponse message;
    message.set_audiodata(std::string("ID3\0\xff\xfb", 6));
    message.set_audioformat("ogg");
    message.mutable_speechmarks()->set_value("Hello there hello");
    message.mutable_speechmarks()->set_type("sentence");
    addChunk(message, "word", 0, 250.5, 0, 5, "Hello");
    addChunk(message, "", 250.5, 600, 6, 11, "there");
    addChunk(message, "word", 0, 250.5, 0, 5, "Hello");

    const auto response = SynthesisResponse::fromProtobufData(serialized(message));
    EXPECT_EQ(response.audioData, QByteArray("ID3\0\xff\xfb", 6));
    EXPECT_EQ(response.format, AudioFormat::ogg);
    ASSERT_EQ(response.speechMarks.size(), 3);
    EXPECT_EQ(response.speechMarks[0], (SpeechMark{QStringLiteral("word"), 0, 250.5, QStringLiteral("Hello"), 0, 5}));
    EXPECT_EQ(response.speechMarks[1], (SpeechMark{QString(), 250.5, 600, QStringLiteral("there"), 6, 11}));
    EXPECT_EQ(response.speechMarks[2], response.speechMarks[0]);
}

TEST(SynthesisResponse, FormatNamesMatchExactlyAndOthersAreMp3)
{
    const struct
    {
        const char* name;
        AudioFormat format;
    } cases[] = {{"ogg", AudioFormat::ogg}, {"wav", AudioFormat::wav}, {"mp3", AudioFormat::mp3},
                 {"WAV", AudioFormat::mp3}, {"Ogg", AudioFormat::mp3}, {"", AudioFormat::mp3},
                 {"flac", AudioFormat::mp3}};
    for (const auto& c : cases) {
        ::AudioSynthesisResponse message;
        message.set_audioformat(c.name);
        EXPECT_EQ(SynthesisResponse::fromProtobufData(serialized(message)).format, c.format) << c.name;
    }
}

TEST(SynthesisResponse, MarksWithoutChunksOrWithEmptyAndReversedRanges)
{
    ::AudioSynthesisResponse message;
    message.mutable_speechmarks()->set_value("ignored");
    EXPECT_TRUE(SynthesisResponse::fromProtobufData(serialized(message)).speechMarks.isEmpty());

    addChunk(message, "word", 10, 20, 4, 4, "");
    addChunk(message, "word", 20, 30, 9, 3, "odd");
    const auto marks = SynthesisResponse::fromProtobufData(serialized(message)).speechMarks;
    ASSERT_EQ(marks.size(), 2);
    EXPECT_EQ(marks[0].rangeStart, 4);
    EXPECT_EQ(marks[0].rangeEnd, 4);
    EXPECT_EQ(marks[1].rangeStart, 9);
    EXPECT_EQ(marks[1].rangeEnd, 9); // reversed: kept, empty
}

TEST(SynthesisResponse, BillingContextAndUnknownFieldsChangeNothing)
{
    ::AudioSynthesisResponse plain;
    plain.set_audiodata("abc");
    plain.set_audioformat("wav");
    addChunk(plain, "word", 1, 2, 0, 3, "abc");

    ::AudioSynthesisResponse extra = plain;
    extra.set_billablecharacterscount(3);
    extra.set_contexttoken("ctx");
    QByteArray withUnknown = serialized(extra);
    withUnknown.append(QByteArray::fromHex("a806"
                                           "2a")); // field 101, varint 42

    const auto a = SynthesisResponse::fromProtobufData(serialized(plain));
    const auto b = SynthesisResponse::fromProtobufData(withUnknown);
    EXPECT_EQ(a.audioData, b.audioData);
    EXPECT_EQ(a.format, b.format);
    EXPECT_EQ(a.speechMarks, b.speechMarks);
}

QByteArray nestedGroups(int depth)
{
    // Unknown field 15 as groups inside groups.
    return QByteArray(depth, char(0x7b)) + QByteArray(depth, char(0x7c));
}

TEST(SynthesisResponse, HostileBodiesFailWithTheDecodingError)
{
    const struct
    {
        const char* name;
        QByteArray body;
    } cases[] = {
        {"length past the end", QByteArray::fromHex("0a05616263")},
        {"truncated tag", QByteArray::fromHex("80")},
        {"varint never ends", QByteArray::fromHex("20ffffffffffffffffffff01")},
        {"field number zero", QByteArray::fromHex("0000")},
        {"marks message cut short",
         QByteArray::fromHex("1a04"
                             "3a02"
                             "0a")},
        {"end of a group never started", QByteArray::fromHex("0c")},
        {"wire type 7", QByteArray::fromHex("0f00")},
        {"groups nested deeper than 100", nestedGroups(101)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(SynthesisResponse::fromProtobufData(c.body), SynthesisDecodingError);
    }
    EXPECT_NO_THROW(SynthesisResponse::fromProtobufData(nestedGroups(90)));
}

} // namespace
