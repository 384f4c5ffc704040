// The cloud session over real loopback sockets against the voice-typing stand-in: a whole
// dictation, a start whose first connection is reset, flite speech arriving intact, hostile
// server frames, and the ID token in no log line or session-log record.
#include "Dictation/Recognition/VoiceTyping/vorela_stt_session.h"
#include "Dictation/Input/Recording/tests/record_session_test_support.h"
#include "Foundation/testing/run.h"
#include "OnlineServiceStandIns/voice_typing_service_fake.h"
#include "captured_log.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using fdn::testing::runTask;
using Platform::ServiceFakes::VoiceTypingServiceFake;
using testing::capturedLog;

const QString token = QStringLiteral("eyJhbGciOiJSUzI1NiJ9.loopback-secret-5521.c2ln");

using record_testing::KeptSessionLog;

// Every message and "key=value" of the session log.
QStringList texts(const KeptSessionLog& log)
{
    QStringList out;
    for (const record_testing::LoggedLine& line : log.lines()) {
        out << line.message;
        for (auto it = line.metadata.begin(); it != line.metadata.end(); ++it)
            out << it.key() + QLatin1Char('=') + it.value();
    }
    return out;
}

// 16 kHz speech from flite through sox; fails the test when a tool is missing.
QByteArray fliteSpeech(const QString& text)
{
    for (const char* tool : {"flite", "sox"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            ADD_FAILURE() << tool << " is missing (scripts/bootstrap installs it)";
            return {};
        }
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    const QString raw = dir.filePath(QStringLiteral("speech.raw"));
    EXPECT_EQ(QProcess::execute(QStringLiteral("flite"), {"-voice", "kal16", "-t", text, "-o", wav}), 0);
    EXPECT_EQ(QProcess::execute(QStringLiteral("sox"),
                                {wav, "-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1", raw}),
              0);
    QFile file(raw);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

DictationChunkInfo chunkOf(QByteArray pcm, std::int64_t index, double start)
{
    DictationChunkInfo chunk;
    chunk.chunkId = QUuid::createUuid();
    chunk.index = index;
    chunk.startTime = start;
    chunk.endTime = start + double(pcm.size()) / 32000.0;
    chunk.pcmData = std::move(pcm);
    chunk.sampleRate = 16000;
    chunk.channels = 1;
    return chunk;
}

std::vector<QByteArray> split(const QByteArray& pcm, qsizetype bytesPerChunk)
{
    std::vector<QByteArray> out;
    for (qsizetype at = 0; at < pcm.size(); at += bytesPerChunk)
        out.push_back(pcm.mid(at, bytesPerChunk));
    return out;
}

// The client channel, keeping each audio payload the session handed it.
class RecordingChannel final : public VoiceTypingChannel
{
public:
    explicit RecordingChannel(std::shared_ptr<VoiceTypingChannel> inner) : m_inner(std::move(inner)) {}
    QCoro::Task<void> connect(QString t, std::stop_token stop) override { return m_inner->connect(std::move(t), stop); }
    void disconnect() override { m_inner->disconnect(); }
    QCoro::Task<void> sendText(QByteArray json) override { return m_inner->sendText(std::move(json)); }
    QCoro::Task<void> sendAudio(AudioEncodedPayload audio, bool isFinal, double startTime, double endTime) override
    {
        payloads.push_back(audio.data);
        return m_inner->sendAudio(std::move(audio), isFinal, startTime, endTime);
    }
    QCoro::Task<VoiceTypingServerMessage> receiveMessage(std::stop_token stop) override
    {
        return m_inner->receiveMessage(stop);
    }
    bool isConnected() const override { return m_inner->isConnected(); }
    std::optional<QString> sessionUUID() const override { return m_inner->sessionUUID(); }
    STTWebSocketStats stats() const override { return m_inner->stats(); }

    std::vector<QByteArray> payloads;

private:
    std::shared_ptr<VoiceTypingChannel> m_inner;
};

// One Ogg Opus stream decoded by opusdec (opus-tools) to 16 kHz mono 16-bit PCM.
QByteArray opusdecToPcm(const QByteArray& ogg)
{
    QTemporaryDir dir;
    QFile in(dir.filePath(QStringLiteral("chunk.opus")));
    EXPECT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(ogg);
    in.close();
    const QString wav = dir.filePath(QStringLiteral("chunk.wav"));
    const QString raw = dir.filePath(QStringLiteral("chunk.raw"));
    EXPECT_EQ(QProcess::execute(QStringLiteral("opusdec"), {"--quiet", "--rate", "16000", in.fileName(), wav}), 0);
    EXPECT_EQ(QProcess::execute(QStringLiteral("sox"),
                                {wav, "-t", "raw", "-r", "16000", "-e", "signed", "-b", "16", "-c", "1", raw}),
              0);
    QFile file(raw);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The energy of each whole 20 ms frame.
std::vector<double> envelope(const QByteArray& pcm, qsizetype samples)
{
    const auto* data = reinterpret_cast<const qint16*>(pcm.constData());
    std::vector<double> out;
    for (qsizetype at = 0; at + 320 <= samples; at += 320) {
        double energy = 0;
        for (qsizetype i = at; i < at + 320; ++i)
            energy += double(data[i]) * double(data[i]);
        out.push_back(energy / 320);
    }
    return out;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    double ma = 0, mb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= double(n);
    mb /= double(n);
    double sab = 0, saa = 0, sbb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sab += (a[i] - ma) * (b[i] - mb);
        saa += (a[i] - ma) * (a[i] - ma);
        sbb += (b[i] - mb) * (b[i] - mb);
    }
    return sab / std::sqrt(saa * sbb);
}

class CloudSessionLoopbackTest : public ::testing::Test
{
protected:
    // Nothing here sleeps on it: runs only drain posted work.
    fdn::FakeClock clock;
    void SetUp() override
    {
        capturedLog();
        firstLine = capturedLog()->lines().size();
    }

    std::shared_ptr<VorelaSTTSession> makeSession(std::shared_ptr<RecordingChannel>* recording = nullptr)
    {

        VorelaSTTSession::Settings settings;
        settings.tokenProvider = []() -> QCoro::Task<QString> { co_return token; };
        settings.userDictionaryContext = {QStringList{QStringLiteral("Vorela")}, {}};
        settings.channel = makeVoiceTypingClientChannel(fake.url().toString(), QStringLiteral("1.2.3 (45)"),
                                                        QStringList{QStringLiteral("en-US")}, false, true);
        if (recording) {
            *recording = std::make_shared<RecordingChannel>(settings.channel);
            settings.channel = *recording;
        }
        auto session = VorelaSTTSession::create(std::move(settings));
        session->setSessionLogger(records);
        return session;
    }

    void expectTokenInNoLog() const
    {
        const QStringList lines = capturedLog()->lines().mid(qsizetype(firstLine));
        EXPECT_FALSE(lines.isEmpty());
        for (const QString& line : lines)
            EXPECT_FALSE(line.contains(token)) << line.toStdString();
        for (const QString& text : texts(*records))
            EXPECT_FALSE(text.contains(token)) << text.toStdString();
    }

    // The audio messages the stand-in read, once the last one arrived.
    const std::vector<VoiceTypingServiceFake::AudioMessage>& audioSeen(std::size_t count)
    {
        fdn::testing::detail::pumpUntil(
            [&] { return !fake.connections().empty() && fake.connections().back().audio.size() >= count; }, {});
        return fake.connections().back().audio;
    }

    VoiceTypingServiceFake fake{[](const QString& t) { return t == token; }};
    std::shared_ptr<KeptSessionLog> records = std::make_shared<KeptSessionLog>();
    qsizetype firstLine = 0;
};

TEST_F(CloudSessionLoopbackTest, AWholeDictationEndsWithTheServersFinalAndTheTokenOnlyInTheAuthFrame)
{
    fake.setPartialText(QStringLiteral("hello"));
    fake.setFinalText(QStringLiteral("hello world"));
    auto session = makeSession();
    runTask(session->start());
    const QByteArray speech = fliteSpeech(QStringLiteral("Hello world, this is a dictation."));
    ASSERT_GT(speech.size(), 32000);
    const std::vector<QByteArray> chunks = split(speech, 32000);
    for (std::size_t i = 0; i < chunks.size(); ++i)
        runTask(session->processChunk(chunkOf(chunks[i], std::int64_t(i), double(i))));
    EXPECT_EQ(runTask(session->finish()).toStdString(), "hello world");

    ASSERT_EQ(fake.connections().size(), 1u);
    const auto& seen = fake.connections().front();
    EXPECT_EQ(seen.token, token);
    EXPECT_EQ(seen.clientInformation.value("preferred_languages").toArray(), QJsonArray{"en-US"});
    EXPECT_TRUE(seen.clientInformation.value("use_backend_vad").toBool());
    // The client writes into the session's log too.
    EXPECT_TRUE(texts(*records).contains(QStringLiteral("STT connection established")));
    EXPECT_EQ(seen.context.value("user_context").toObject().value("dictionary").toArray(), QJsonArray{"Vorela"});
    ASSERT_EQ(seen.audio.size(), chunks.size() + 1);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen.audio[i].header.value("codec").toString(), QStringLiteral("opus"));
        EXPECT_EQ(seen.audio[i].audioError, QString());
        EXPECT_DOUBLE_EQ(seen.audio[i].header.value("start_time").toDouble(), double(i));
    }
    EXPECT_TRUE(seen.audio.back().header.value("is_final").toBool());
    const STTWebSocketStats stats = runTask(session->webSocketStats());
    EXPECT_FALSE(session->finishDegradedToPartials());
    EXPECT_EQ(stats.audioChunksSent, std::int64_t(chunks.size() + 1));
    EXPECT_TRUE(stats.cloudSessionId.has_value());
    for (const QByteArray& request : fake.upgradeRequests())
        EXPECT_FALSE(request.contains(token.toUtf8()));
    expectTokenInNoLog();
}

TEST_F(CloudSessionLoopbackTest, FliteSpeechArrivesIntactThroughTheSession)
{
    fake.setFinalText(QStringLiteral("ok"));
    std::shared_ptr<RecordingChannel> recording;
    auto session = makeSession(&recording);
    runTask(session->start());
    const QByteArray speech = fliteSpeech(
        QStringLiteral("Please send the quarterly report to the design team by Friday."));
    const std::vector<QByteArray> chunks = split(speech, 16000 * 2 * 3 / 4);
    for (std::size_t i = 0; i < chunks.size(); ++i)
        runTask(session->processChunk(chunkOf(chunks[i], std::int64_t(i), 0.75 * double(i))));
    runTask(session->finish());
    const auto& seen = audioSeen(chunks.size() + 1);
    ASSERT_EQ(seen.size(), chunks.size() + 1);
    ASSERT_EQ(recording->payloads.size(), chunks.size() + 1);
    std::vector<double> sent;
    std::vector<double> decoded;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        SCOPED_TRACE(i);
        // The stand-in read every message as one Ogg stream and decoded it to the sent length
        // within one 20 ms frame.
        EXPECT_EQ(seen[i].audioError, QString());
        EXPECT_LE(std::abs(seen[i].samples - chunks[i].size() / 2), 320);
        const QByteArray pcm = opusdecToPcm(recording->payloads[i]);
        const qsizetype samples = std::min(pcm.size(), chunks[i].size()) / 2;
        const auto a = envelope(chunks[i], samples);
        const auto b = envelope(pcm, samples);
        sent.insert(sent.end(), a.begin(), a.end());
        decoded.insert(decoded.end(), b.begin(), b.end());
    }
    // 0.994 here; the same envelopes 100 ms apart correlate below 0.
    ASSERT_GT(sent.size(), 100u);
    EXPECT_GE(correlation(sent, decoded), 0.99);
}

TEST_F(CloudSessionLoopbackTest, AResetFirstConnectionIsRetriedAndEveryChunkArrivesOnceInOrder)
{
    fake.planNextConnection({VoiceTypingServiceFake::ConnectionPlan::Kind::reset, 10});
    fake.setFinalText(QStringLiteral("after a retry"));
    auto session = makeSession();
    runTask(session->start());
    EXPECT_EQ(fake.upgradeAttempts(), 2);
    EXPECT_TRUE(texts(*records).contains(QStringLiteral("Cloud STT connect recovered on retry")));
    const QByteArray speech = fliteSpeech(QStringLiteral("One two three four five."));
    const std::vector<QByteArray> chunks = split(speech, 8000);
    for (std::size_t i = 0; i < chunks.size(); ++i)
        runTask(session->processChunk(chunkOf(chunks[i], std::int64_t(i), 0.25 * double(i))));
    EXPECT_EQ(runTask(session->finish()).toStdString(), "after a retry");
    const auto& seen = audioSeen(chunks.size() + 1);
    ASSERT_EQ(seen.size(), chunks.size() + 1);
    for (std::size_t i = 0; i < chunks.size(); ++i)
        EXPECT_DOUBLE_EQ(seen[i].header.value("start_time").toDouble(), 0.25 * double(i)) << i;
    expectTokenInNoLog();
}

TEST_F(CloudSessionLoopbackTest, HostileServerFramesEndInATypedOutcome)
{
    using Frame = VoiceTypingServiceFake::Frame;
    struct Case
    {
        const char* name;
        std::vector<Frame> frames;
        // The text finish returns, or the error case it throws.
        std::variant<QString, STTError::Case> expected;
    };
    QByteArray invalidUtf8(
        "{\"PartialTranscription\":[{\"start_time\":0,\"end_time\":1,\"transcript\":\"\xff\xfe\"}]}");
    const QString oversize = QStringLiteral("{\"PartialTranscription\":\"") + QString(2 * 1024 * 1024, 'a') + "\"}";
    QJsonArray manyChunks;
    for (int i = 10000; i > 0; --i)
        manyChunks.append(QJsonObject{{"start_time", i}, {"end_time", i + 1}, {"transcript", QString::number(i)}});
    QStringList inOrder;
    for (int i = 1; i <= 10000; ++i)
        inOrder << QString::number(i);
    const QString tenThousand = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"PartialTranscription", QJsonObject{{"chunks", manyChunks}}}})
            .toJson(QJsonDocument::Compact));
    const std::vector<Case> cases = {
        {"10,000 chunks in one partial, then the final", {Frame(tenThousand)}, QStringLiteral("final")},
        {"10,000 chunks and no final: the partial in time order",
         {Frame(tenThousand), Frame(QStringLiteral("{\"Close\":[1011,\"\"]}"))},
         inOrder.join(QLatin1Char(' '))},
        {"bad UTF-8, non-JSON and wrong shapes are skipped",
         {Frame(invalidUtf8), Frame(QStringLiteral("not json")), Frame(QStringLiteral("[1,2]")),
          Frame(QStringLiteral("{\"PartialTranscription\":{\"a\":1}}")), Frame(QStringLiteral("{\"Nope\":1}"))},
         QStringLiteral("final")},
        {"an error envelope", {Frame(QStringLiteral("{\"Error\":\"over quota\"}"))}, STTError::Case::connectionFailed},
        {"a close message", {Frame(QStringLiteral("{\"Close\":[1000,\"bye\"]}"))}, STTError::Case::connectionFailed},
        {"an oversize message", {Frame(oversize)}, STTError::Case::connectionFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.setFinalText(QStringLiteral("final"));
        fake.sendAfterSessionCreated(c.frames);
        auto session = makeSession();
        runTask(session->start());
        fdn::testing::runUntilIdle(clock);
        std::optional<QString> text;
        std::optional<STTError> error;
        try {
            runTask(session->processChunk(chunkOf(QByteArray(3200, '\0'), 0, 0)));
        } catch (const STTError&) {
        }
        try {
            text = runTask(session->finish());
        } catch (const STTError& e) {
            error = e;
        }
        if (const auto* expectedText = std::get_if<QString>(&c.expected)) {
            ASSERT_TRUE(text) << error->what();
            EXPECT_EQ(text->toStdString(), expectedText->toStdString());
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->errorCase(), std::get<STTError::Case>(c.expected));
        }
    }
    expectTokenInNoLog();
}

} // namespace
} // namespace vorela
