// Each chunk as its own Ogg Opus stream: page layout and checksum against known values, streams
// read back by libogg and decoded by libopus, accepted by the standard Ogg and Opus tools, and
// flite speech surviving the round trip.
#include "Dictation/Recognition/VoiceTyping/opus_ogg_encoder.h"

#include "Platform/OpusCodec/ogg_packet_reader.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

namespace vorela {
namespace {

constexpr std::uint32_t kSerial = 0x01020304;

std::vector<QByteArray> packetsOfSizes(const std::vector<qsizetype>& sizes)
{
    std::vector<QByteArray> packets;
    for (size_t i = 0; i < sizes.size(); ++i)
        packets.push_back(QByteArray(sizes[i], static_cast<char>('a' + i % 26)));
    return packets;
}

Platform::OggStreamContents readBack(const QByteArray& stream)
{
    QString error;
    const auto contents = Platform::readOggStream(stream, &error);
    EXPECT_TRUE(contents) << error.toStdString();
    return contents.value_or(Platform::OggStreamContents{});
}

QByteArray pcmOf(const std::vector<std::int16_t>& samples)
{
    QByteArray pcm(qsizetype(samples.size()) * 2, Qt::Uninitialized);
    for (size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian(samples[i], pcm.data() + 2 * i);
    return pcm;
}

// --- checksum and page layout ------------------------------------------------------------------------

TEST(OggPages, ChecksumMatchesKnownValues)
{
    EXPECT_EQ(oggPageChecksum({}), 0u);
    // CRC-32/CKSUM's check value without its final XOR.
    EXPECT_EQ(oggPageChecksum("123456789"), 0x89A1897Fu);

    // Pages of the empty stream under a fixed serial number, as a bitwise CRC computes them.
    const QByteArray stream = OpusOggEncoder::makeOggStream({}, 16000, kSerial);
    ASSERT_EQ(stream.size(), 47 + 56 + 27);
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(stream.constData() + 22), 0x396E61DAu);
    const QByteArray expectedHead = QByteArray::fromHex("4f676753"
                                                        "00"
                                                        "02"
                                                        "0000000000000000"
                                                        "04030201"
                                                        "00000000")
        + QByteArray::fromHex("da616e39") + QByteArray::fromHex("0113") + QByteArray("OpusHead\x01\x01", 10)
        + QByteArray::fromHex("3801803e0000000000");
    EXPECT_EQ(stream.left(47).toHex().toStdString(), expectedHead.toHex().toStdString());
    const QByteArray expectedLast = QByteArray::fromHex("4f676753"
                                                        "00"
                                                        "04"
                                                        "0000000000000000"
                                                        "04030201"
                                                        "02000000")
        + QByteArray::fromHex("b0fce96d") + QByteArray::fromHex("00");
    EXPECT_EQ(stream.right(27).toHex().toStdString(), expectedLast.toHex().toStdString());

    const QByteArray tagsPage = stream.mid(47, 56);
    const QByteArray tags = tagsPage.mid(28);
    EXPECT_EQ(tags, QByteArray("OpusTags\x0c\x00\x00\x00vorela-macos\x00\x00\x00\x00", 28));
    EXPECT_EQ(tagsPage[5], 0x00);

    // libogg checks every page's checksum on its own: one flipped bit anywhere and it refuses.
    const QByteArray audio = OpusOggEncoder::makeOggStream(packetsOfSizes({40, 300, 7}), 16000, kSerial);
    EXPECT_TRUE(Platform::readOggStream(audio));
    for (qsizetype at : {qsizetype(5), qsizetype(30), qsizetype(47 + 20), audio.size() - 1}) {
        QByteArray spoilt = audio;
        spoilt[at] = static_cast<char>(spoilt[at] ^ 0x10);
        QString error;
        EXPECT_FALSE(Platform::readOggStream(spoilt, &error)) << at;
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(OggPages, PacketsFillPagesOfAtMost255LacingValues)
{
    struct Page
    {
        int headerType;
        std::int64_t granule;
        int packets;
    };
    struct Case
    {
        const char* name;
        std::vector<qsizetype> sizes;
        std::vector<Page> audioPages;
    };
    const Case cases[] = {
        {"none", {}, {{0x04, 0, 0}}},
        {"one", {40}, {{0x04, 1272, 1}}},
        {"fifty", std::vector<qsizetype>(50, 40), {{0x04, 312 + 960 * 50, 50}}},
        {"255 fill one page", std::vector<qsizetype>(255, 40), {{0x04, 312 + 960 * 255, 255}}},
        {"256 spill one", std::vector<qsizetype>(256, 100), {{0x00, 245112, 255}, {0x04, 246072, 1}}},
        {"long packets", std::vector<qsizetype>(130, 300), {{0x00, 312 + 960 * 127, 127}, {0x04, 312 + 960 * 130, 3}}},
        {"lacing edges", {255, 510, 0, 254}, {{0x04, 312 + 960 * 4, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto packets = packetsOfSizes(c.sizes);
        const QByteArray stream = OpusOggEncoder::makeOggStream(packets, 16000, kSerial);
        const auto contents = readBack(stream);
        ASSERT_EQ(contents.pages.size(), 2 + c.audioPages.size());
        EXPECT_TRUE(contents.pages[0].beginsStream);
        EXPECT_EQ(contents.pages[1].bytes[5], 0x00);
        qsizetype at = 0;
        for (size_t i = 0; i < contents.pages.size(); ++i) {
            const auto& page = contents.pages[i];
            EXPECT_EQ(page.sequenceNumber, std::int64_t(i));
            EXPECT_EQ(page.serialNumber, kSerial);
            EXPECT_FALSE(page.continuesPacket);
            EXPECT_LE(static_cast<unsigned char>(page.bytes[26]), 255);
            // The bytes as written, with the checksum recomputed over the zeroed field.
            EXPECT_EQ(stream.mid(at, page.bytes.size()), page.bytes);
            QByteArray zeroed = page.bytes;
            zeroed.replace(22, 4, QByteArray(4, '\0'));
            EXPECT_EQ(oggPageChecksum(zeroed), qFromLittleEndian<std::uint32_t>(page.bytes.constData() + 22));
            at += page.bytes.size();
            if (i < 2)
                continue;
            const Page& expected = c.audioPages[i - 2];
            EXPECT_EQ(static_cast<unsigned char>(page.bytes[5]), expected.headerType);
            EXPECT_EQ(page.granulePosition, expected.granule);
            EXPECT_EQ(page.packetCount, expected.packets);
        }
        ASSERT_EQ(contents.packets.size(), 2 + packets.size());
        for (size_t i = 0; i < packets.size(); ++i)
            EXPECT_EQ(contents.packets[2 + i].data, packets[i]);
    }

    // Lacing of 255, 510 and 0 bytes: 255 0 | 255 255 0 | 0 | 254.
    const QByteArray stream = OpusOggEncoder::makeOggStream(packetsOfSizes({255, 510, 0, 254}), 16000, kSerial);
    const QByteArray audioPage = stream.mid(47 + 56);
    EXPECT_EQ(audioPage.mid(26, 8).toHex().toStdString(), "07ff00ffff0000fe");
}

TEST(OggPages, EachStreamHasItsOwnSerialNumber)
{
    const auto packets = packetsOfSizes({40, 40, 40});
    const QByteArray a = OpusOggEncoder::makeOggStream(packets, 16000);
    const QByteArray b = OpusOggEncoder::makeOggStream(packets, 16000);
    ASSERT_EQ(a.size(), b.size());
    const auto pagesA = readBack(a).pages;
    const auto pagesB = readBack(b).pages;
    ASSERT_EQ(pagesA.size(), 3u);
    ASSERT_EQ(pagesB.size(), 3u);
    EXPECT_NE(pagesA[0].serialNumber, pagesB[0].serialNumber);
    for (size_t i = 0; i < pagesA.size(); ++i) {
        QByteArray x = pagesA[i].bytes;
        QByteArray y = pagesB[i].bytes;
        EXPECT_NE(x.mid(22, 4), y.mid(22, 4));
        x.replace(14, 4, "0000").replace(22, 4, "0000");
        y.replace(14, 4, "0000").replace(22, 4, "0000");
        EXPECT_EQ(x, y);
    }
}

// --- frames handed to the encoder --------------------------------------------------------------------

// Records every frame; answers its own packets, an empty one, or a failure at a chosen frame.
class ScriptedFrameEncoder final : public Platform::OpusFrameEncoder
{
public:
    struct Log
    {
        int resets = 0;
        std::vector<std::vector<std::int16_t>> frames;
    };
    ScriptedFrameEncoder(std::shared_ptr<Log> log, int failAt = -1, int emptyAt = -1)
        : m_log(std::move(log))
        , m_failAt(failAt)
        , m_emptyAt(emptyAt)
    {
    }
    void reset() override
    {
        ++m_log->resets;
        m_index = 0;
    }
    QByteArray encodeFrame(std::span<const std::int16_t> samples) override
    {
        m_log->frames.emplace_back(samples.begin(), samples.end());
        const int index = m_index++;
        if (index == m_failAt)
            throw Platform::OpusCodecError(Platform::OpusCodecError::Kind::encodingFailed,
                                           QStringLiteral("Opus encoding failed: scripted"));
        if (index == m_emptyAt)
            return {};
        return QByteArray("packet") + QByteArray::number(index);
    }

private:
    std::shared_ptr<Log> m_log;
    int m_failAt;
    int m_emptyAt;
    int m_index = 0;
};

TEST(OpusOggEncoder, CutsTheChunkIntoFramesOf320Samples)
{
    struct Case
    {
        qsizetype bytes;
        std::vector<size_t> frameLengths;
        int resets;
    };
    const Case cases[] = {
        {0, {}, 0},
        {1, {}, 0},
        {2, {1}, 1},
        {641, {320}, 1},
        {642, {320, 1}, 1},
        {1280, {320, 320}, 1},
        {3201, {320, 320, 320, 320, 320}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::vector<std::int16_t> samples(static_cast<size_t>(c.bytes / 2));
        std::iota(samples.begin(), samples.end(), std::int16_t{-300});
        QByteArray pcm = pcmOf(samples);
        if (c.bytes % 2)
            pcm.append('\x7f');
        auto log = std::make_shared<ScriptedFrameEncoder::Log>();
        OpusOggEncoder encoder(std::make_unique<ScriptedFrameEncoder>(log));
        const auto packets = encoder.encodePackets(pcm);
        EXPECT_EQ(log->resets, c.resets);
        ASSERT_EQ(log->frames.size(), c.frameLengths.size());
        std::vector<std::int16_t> handed;
        for (size_t i = 0; i < log->frames.size(); ++i) {
            EXPECT_EQ(log->frames[i].size(), c.frameLengths[i]);
            handed.insert(handed.end(), log->frames[i].begin(), log->frames[i].end());
            EXPECT_EQ(packets[i], QByteArray("packet") + QByteArray::number(int(i)));
        }
        EXPECT_EQ(handed, samples);
    }
}

TEST(OpusOggEncoder, AFailedFrameLosesTheWholeChunkAndAnEmptyOneAddsNoPacket)
{
    const QByteArray pcm(320 * 2 * 4, '\x01');
    auto log = std::make_shared<ScriptedFrameEncoder::Log>();
    OpusOggEncoder failing(std::make_unique<ScriptedFrameEncoder>(log, 2));
    EXPECT_THROW(failing.encodePackets(pcm), Platform::OpusCodecError);
    EXPECT_EQ(log->frames.size(), 3u);

    OpusOggEncoder gaps(std::make_unique<ScriptedFrameEncoder>(std::make_shared<ScriptedFrameEncoder::Log>(), -1, 1));
    const auto packets = gaps.encodePackets(pcm);
    EXPECT_EQ(packets, (std::vector<QByteArray>{"packet0", "packet2", "packet3"}));
}

// --- libopus and the standard tools ------------------------------------------------------------------

// 16 kHz speech from flite through sox; fails the test when a tool is missing.
std::vector<std::int16_t> fliteSpeech(const QString& text)
{
    for (const char* tool : {"flite", "sox"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            ADD_FAILURE() << tool << " is missing (scripts/bootstrap installs it)";
            return {};
        }
    }
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    const QString raw = dir.filePath(QStringLiteral("speech.raw"));
    EXPECT_EQ(QProcess::execute(QStringLiteral("flite"),
                                {QStringLiteral("-voice"), QStringLiteral("kal16"), QStringLiteral("-t"), text,
                                 QStringLiteral("-o"), wav}),
              0);
    EXPECT_EQ(
        QProcess::execute(QStringLiteral("sox"),
                          {wav, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"),
                           QStringLiteral("16000"), QStringLiteral("-e"), QStringLiteral("signed"),
                           QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"), QStringLiteral("1"), raw}),
        0);
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<std::int16_t> samples(static_cast<size_t>(bytes.size() / 2));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<std::int16_t>(bytes.constData() + 2 * i);
    return samples;
}

// The stream decoded by libopus at 16 kHz, the pre-skip dropped.
std::vector<std::int16_t> decodeStream(const QByteArray& stream)
{
    const auto contents = readBack(stream);
    EXPECT_GE(contents.packets.size(), 2u);
    if (contents.packets.size() < 2)
        return {};
    EXPECT_EQ(contents.packets[0].data.left(8), QByteArray("OpusHead"));
    EXPECT_EQ(contents.packets[1].data.left(8), QByteArray("OpusTags"));
    Platform::OpusPacketDecoder decoder;
    std::vector<std::int16_t> samples;
    for (size_t i = 2; i < contents.packets.size(); ++i) {
        const auto frame = decoder.decode(contents.packets[i].data);
        EXPECT_EQ(frame.size(), size_t(Platform::opusVoiceFrameSamples));
        samples.insert(samples.end(), frame.begin(), frame.end());
    }
    const size_t preSkip = OpusOggEncoder::preSkip / 3;
    samples.erase(samples.begin(), samples.begin() + std::ptrdiff_t(std::min(preSkip, samples.size())));
    return samples;
}

// Root-mean-square energy of each 20 ms window.
std::vector<double> envelope(const std::vector<std::int16_t>& samples, size_t count)
{
    std::vector<double> energy;
    for (size_t at = 0; at + 320 <= count; at += 320) {
        double sum = 0;
        for (size_t i = at; i < at + 320; ++i)
            sum += double(samples[i]) * samples[i];
        energy.push_back(std::sqrt(sum / 320));
    }
    return energy;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const double n = double(a.size());
    const double meanA = std::accumulate(a.begin(), a.end(), 0.0) / n;
    const double meanB = std::accumulate(b.begin(), b.end(), 0.0) / n;
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - meanA) * (b[i] - meanB);
        aa += (a[i] - meanA) * (a[i] - meanA);
        bb += (b[i] - meanB) * (b[i] - meanB);
    }
    return ab / std::sqrt(aa * bb);
}

TEST(OpusOggEncoder, FliteSpeechSurvivesTheRoundTrip)
{
    const auto speech = fliteSpeech(QStringLiteral("Please send the quarterly report to the design team by Friday."));
    ASSERT_GT(speech.size(), 16000u);
    OpusOggEncoder encoder;
    const auto packets = encoder.encodePackets(pcmOf(speech));
    const size_t frames = (speech.size() + 319) / 320;
    ASSERT_EQ(packets.size(), frames);
    for (const QByteArray& packet : packets)
        EXPECT_EQ(packet.size(), 40); // constant 16 kbit/s: 40 bytes per 20 ms

    const QByteArray stream = OpusOggEncoder::makeOggStream(packets, 16000);
    const auto decoded = decodeStream(stream);
    // Whole frames, the last one padded, less the pre-skip: within one frame of the sent length.
    EXPECT_EQ(decoded.size(), frames * 320 - OpusOggEncoder::preSkip / 3);
    EXPECT_LT(std::abs(double(decoded.size()) - double(speech.size())), 320.0);
    const size_t common = std::min(decoded.size(), speech.size());
    const double r = correlation(envelope(speech, common), envelope(decoded, common));
    EXPECT_GE(r, 0.99);
    std::cout << "20 ms energy envelope correlation: " << r << "\n";

    // A fresh encoder state for every chunk: the same chunk again gives the same packets.
    const auto other = encoder.encodePackets(pcmOf(fliteSpeech(QStringLiteral("Something else entirely."))));
    EXPECT_FALSE(other.empty());
    EXPECT_EQ(encoder.encodePackets(pcmOf(speech)), packets);
}

TEST(OpusOggEncoder, EmptyAndOddInputsMakeValidStreams)
{
    OpusOggEncoder encoder;
    struct Case
    {
        qsizetype bytes;
        size_t packets;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{3, 1}, Case{641, 1}, Case{643, 2}, Case{32001, 50}}) {
        SCOPED_TRACE(c.bytes);
        QByteArray pcm(c.bytes, '\0');
        for (qsizetype i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<char>((i * 37) % 251);
        const auto packets = encoder.encodePackets(pcm);
        EXPECT_EQ(packets.size(), c.packets);
        const auto decoded = decodeStream(OpusOggEncoder::makeOggStream(packets, 16000));
        EXPECT_EQ(decoded.size(), c.packets == 0 ? 0 : c.packets * 320 - OpusOggEncoder::preSkip / 3);
    }
}

TEST(OpusOggEncoder, TheShortLastFrameIsPaddedWithSilence)
{
    const auto speech = fliteSpeech(QStringLiteral("Seven"));
    ASSERT_GT(speech.size(), 1000u);
    const std::vector<std::int16_t> chunk(speech.begin(), speech.begin() + 1000);
    std::vector<std::int16_t> padded = chunk;
    padded.resize(1280, 0);
    OpusOggEncoder encoder;
    const auto packets = encoder.encodePackets(pcmOf(chunk));
    EXPECT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets, encoder.encodePackets(pcmOf(padded)));
    // Anything else in the padding changes the last packet (but for its final 6.5 ms, the
    // encoder's look-ahead, which the next packet would carry).
    padded[1050] = 8000;
    EXPECT_NE(packets.back(), encoder.encodePackets(pcmOf(padded)).back());
}

struct ToolRun
{
    int exitCode = -1;
    QString output;
};

ToolRun runTool(const QString& tool, const QStringList& arguments)
{
    if (QStandardPaths::findExecutable(tool).isEmpty()) {
        ADD_FAILURE() << tool.toStdString() << " is missing (scripts/bootstrap installs it)";
        return {};
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(tool, arguments);
    if (!process.waitForFinished(30000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

TEST(OpusOggEncoder, TheStandardToolsAcceptTheStreams)
{
    OpusOggEncoder encoder;
    const auto speech = fliteSpeech(QStringLiteral("Meet me at the station at nine."));
    ASSERT_FALSE(speech.empty());
    struct Case
    {
        const char* name;
        QByteArray stream;
        bool hasAudio;
    };
    const Case cases[] = {
        {"speech", OpusOggEncoder::makeOggStream(encoder.encodePackets(pcmOf(speech)), 16000), true},
        {"one frame", OpusOggEncoder::makeOggStream(encoder.encodePackets(QByteArray(100, '\x10')), 16000), true},
        // Without audio the tools read the head and tags and call the stream empty (all three fail
        // it); the service takes it, so it stays.
        {"empty", OpusOggEncoder::makeOggStream({}, 16000), false},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".opus"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.stream);
        file.close();

        const ToolRun info = runTool(QStringLiteral("opusinfo"), {path});
        EXPECT_TRUE(info.output.contains(QStringLiteral("Encoded with vorela-macos"))) << info.output.toStdString();
        const ToolRun ogg = runTool(QStringLiteral("ogginfo"), {path});
        EXPECT_TRUE(ogg.output.contains(QStringLiteral("Preskip: 312"))) << ogg.output.toStdString();
        if (!c.hasAudio) {
            EXPECT_TRUE(info.output.contains(QStringLiteral("stream 1 is empty"))) << info.output.toStdString();
            continue;
        }
        EXPECT_EQ(info.exitCode, 0) << info.output.toStdString();
        EXPECT_FALSE(info.output.contains(QStringLiteral("WARNING"))) << info.output.toStdString();
        EXPECT_EQ(ogg.exitCode, 0) << ogg.output.toStdString();
        EXPECT_FALSE(ogg.output.contains(QStringLiteral("WARNING"))) << ogg.output.toStdString();
        const ToolRun valid = runTool(QStringLiteral("oggz-validate"), {path});
        EXPECT_EQ(valid.exitCode, 0) << valid.output.toStdString();
        const QString wav = path + QStringLiteral(".wav");
        const ToolRun decoded = runTool(
            QStringLiteral("opusdec"),
            {QStringLiteral("--quiet"), QStringLiteral("--rate"), QStringLiteral("16000"), path, wav});
        EXPECT_EQ(decoded.exitCode, 0) << decoded.output.toStdString();
        EXPECT_GT(QFileInfo(wav).size(), 44);
    }
}

} // namespace
} // namespace vorela
