// The cloud session: its start (token bound, connect retries), chunks, the server's messages and
// the final wait against a scripted server on a fake clock; then whole dictations over real
// loopback sockets against the voice-typing stand-in, with the token kept out of every log.
#include "Dictation/Recognition/VoiceTyping/testing/scripted_voice_typing_channel.h"
#include "Dictation/Recognition/VoiceTyping/vorela_stt_session.h"
#include "Dictation/Input/Recording/tests/record_session_test_support.h"
#include "Foundation/errors.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/stream_reading.h"
#include "OnlineServiceStandIns/voice_typing_service_fake.h"

#include <QFile>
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
using testing::ScriptedVoiceTypingChannel;
using Plan = ScriptedVoiceTypingChannel::ConnectPlan;

const QString token = QStringLiteral("eyJhbGciOiJSUzI1NiJ9.cloud-session-secret-9931.c2ln");

using record_testing::KeptSessionLog;
using Entry = record_testing::LoggedLine;

std::vector<Entry> named(const KeptSessionLog& log, const QString& message)
{
    std::vector<Entry> out;
    for (const Entry& e : log.lines())
        if (e.message == message)
            out.push_back(e);
    return out;
}

// The "detail" of each connect-step record of `step`.
QStringList stepDetails(const KeptSessionLog& log, const QString& step)
{
    QStringList out;
    for (const Entry& e : named(log, QStringLiteral("STT connect step failed")))
        if (e.metadata.value(QStringLiteral("step")) == step)
            out << e.metadata.value(QStringLiteral("detail"));
    return out;
}

std::optional<STTError> sttErrorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const STTError& error) {
        return error;
    }
    return std::nullopt;
}

QByteArray pcmOfSamples(const std::vector<std::int16_t>& samples)
{
    return QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * 2));
}

DictationChunkInfo chunkOf(QByteArray pcm, std::int64_t index, double start, double end)
{
    DictationChunkInfo chunk;
    chunk.chunkId = QUuid::createUuid();
    chunk.index = index;
    chunk.pcmData = std::move(pcm);
    chunk.startTime = start;
    chunk.endTime = end;
    chunk.sampleRate = 16000;
    chunk.channels = 1;
    return chunk;
}

QByteArray toneSecond()
{
    std::vector<std::int16_t> samples(16000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(6000 * std::sin(2 * M_PI * 330 * double(i) / 16000.0));
    return pcmOfSamples(samples);
}

voice_typing::PartialTranscription partialOf(std::vector<TranscriptionChunk> chunks)
{
    return {std::move(chunks)};
}

// Every line the session's component logger wrote.
struct CapturedComponentLog
{
    std::shared_ptr<fdn::testing::CapturedLogLines> lines = std::make_shared<fdn::testing::CapturedLogLines>();
    std::shared_ptr<const fdn::Logger> logger = std::make_shared<const fdn::Logger>(
        QStringLiteral("com.vorela.ai-assistant.VorelaSTTSession"),
        std::make_shared<fdn::testing::CapturingLogHandler>(lines));
};

class CloudSessionTest : public fdn::testing::FakeClockTest
{
public:
    // The table's steps reach the clock through the fixture they are handed.
    using FakeClockTest::clock;

    void TearDown() override
    {
        session.reset();
        fdn::testing::runUntilIdle(clock);
    }

    std::shared_ptr<VorelaSTTSession> makeSession(VorelaSTTSession::TokenProvider provider = {})
    {
        VorelaSTTSession::Settings settings;
        settings.tokenProvider = provider ? std::move(provider) : []() -> QCoro::Task<QString> { co_return token; };
        settings.userDictionaryContext = dictionary;
        settings.channel = channel;
        settings.captureProvider = captureProvider;
        settings.makeOpusEncoder = makeOpusEncoder;
        settings.clock = &clock;
        settings.logger = componentLog.logger;
        session = VorelaSTTSession::create(std::move(settings));
        session->setSessionLogger(sessionLog);
        session->setScreenContextReporter([this](const ScreenContextCaptureReport& r) { reports.push_back(r); });
        return session;
    }

    std::shared_ptr<VorelaSTTSession> startedSession()
    {
        makeSession();
        runTask(session->start(), clock);
        fdn::testing::runUntilIdle(clock);
        return session;
    }

    void expectTokenInNoLog() const
    {
        for (const QString& line : componentLog.lines->lines())
            EXPECT_FALSE(line.contains(token)) << line.toStdString();
        for (const Entry& e : sessionLog->lines()) {
            EXPECT_EQ(e.category, SessionLogCategory::stt);
            EXPECT_FALSE(e.message.contains(token));
            for (const QString& value : e.metadata)
                EXPECT_FALSE(value.contains(token)) << value.toStdString();
        }
    }

    DictionaryContextSnapshot dictionary{QStringList{QStringLiteral("Vorela")},
                                         {{QStringLiteral("vee ai"), QStringLiteral("VAI")}}};
    std::shared_ptr<ScriptedVoiceTypingChannel> channel = std::make_shared<ScriptedVoiceTypingChannel>();
    // No screen context is read in these tests unless one says so: a payload of the dictionary.
    VorelaSTTSession::CaptureProvider captureProvider =
        [](DictionaryContextSnapshot) -> QCoro::Task<EncodedScreenContext> {
        EncodedScreenContext encoded{.payload = QByteArray("{\"Context\":{}}"),
                                     .metrics = {.outcome = ScreenContextCaptureMetrics::Outcome::failed}};
        co_return encoded;
    };
    VorelaSTTSession::OpusEncoderFactory makeOpusEncoder = [] { return std::unique_ptr<OpusOggEncoder>(); };
    CapturedComponentLog componentLog;
    std::shared_ptr<KeptSessionLog> sessionLog = std::make_shared<KeptSessionLog>();
    std::vector<ScreenContextCaptureReport> reports;
    std::shared_ptr<VorelaSTTSession> session;
};

// --- start ------------------------------------------------------------------------------------

TEST_F(CloudSessionTest, ConnectAttemptsAreRetriedAtOnceAndTheGiveUpNamesThePolicy)
{
    const STTError refused = STTError::serverError(QStringLiteral("refused by the test"));
    struct Case
    {
        const char* name;
        std::vector<Plan> plans;
        QStringList failedAttempts;
        std::optional<QString> recoveredAttempt;
        std::optional<STTError::Case> thrown;
        // Fake time the start took.
        fdn::Duration took;
    };
    const std::vector<Case> cases = {
        {"first attempt fails", {{Plan::Kind::fail, refused}}, {"1/3"}, QStringLiteral("2"), std::nullopt, 0s},
        {"first attempt stalls", {{Plan::Kind::stall}}, {"1/3"}, QStringLiteral("2"), std::nullopt, 3s},
        {"three attempts fail",
         {{Plan::Kind::fail, refused}, {Plan::Kind::stall}, {Plan::Kind::fail, refused}},
         {"1/3", "2/3", "3/3"},
         std::nullopt,
         STTError::Case::serverError,
         3s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        channel = std::make_shared<ScriptedVoiceTypingChannel>();
        sessionLog = std::make_shared<KeptSessionLog>();
        channel->planConnects(c.plans);
        makeSession();
        const auto before = clock.continuousNow();
        const auto error = sttErrorOf([&] { runTask(session->start(), clock); });
        EXPECT_EQ(clock.continuousNow() - before, c.took);
        EXPECT_EQ(error ? std::optional(error->errorCase()) : std::nullopt, c.thrown);

        QStringList failed;
        for (const Entry& e : named(*sessionLog, QStringLiteral("Cloud STT connect attempt failed")))
            failed << e.metadata.value(QStringLiteral("attempt"));
        EXPECT_EQ(failed, c.failedAttempts);
        const auto recovered = named(*sessionLog, QStringLiteral("Cloud STT connect recovered on retry"));
        EXPECT_EQ(recovered.empty() ? std::nullopt : std::optional(recovered.front().metadata.value("attempt")),
                  c.recoveredAttempt);
        // After each failed attempt, and once more when its time-out broke it off.
        const auto stalls = std::count_if(c.plans.begin(), c.plans.end(),
                                          [](const Plan& p) { return p.kind == Plan::Kind::stall; });
        EXPECT_EQ(channel->disconnects(), c.failedAttempts.size() + stalls);
        for (const QString& sent : channel->connectTokens())
            EXPECT_EQ(sent, token);
        const QStringList giveUp = stepDetails(*sessionLog, QStringLiteral("awaitSessionCreated"));
        if (c.thrown) {
            ASSERT_EQ(giveUp.size(), 1);
            EXPECT_TRUE(giveUp.front().startsWith(
                QStringLiteral("connect failed after 3 attempts \u00d7 3.0 seconds elapsedMs=")))
                << giveUp.front().toStdString();
        } else {
            EXPECT_TRUE(giveUp.isEmpty());
        }
        expectTokenInNoLog();
        runTask(session->cancel(), clock);
        session.reset();
        fdn::testing::runUntilIdle(clock);
    }
}

TEST_F(CloudSessionTest, TheTokenFetchIsBoundedAndItsFailureTyped)
{
    struct Case
    {
        const char* name;
        std::function<QCoro::Task<QString>()> provider;
        STTError::Case thrown;
        fdn::Duration took;
    };
    const fdn::OneShot<QString> never;
    const std::vector<Case> cases = {
        {"provider times out", []() -> QCoro::Task<QString> { throw STTError::timeout(); }, STTError::Case::timeout,
         0s},
        {"provider throws a server error",
         []() -> QCoro::Task<QString> { throw STTError::serverError(QStringLiteral("no user")); },
         STTError::Case::authenticationFailed, 0s},
        {"provider never answers",
         [never]() -> QCoro::Task<QString> {
             const std::optional<QString> value = co_await never.wait();
             co_return value.value_or(QString());
         },
         STTError::Case::timeout, 5s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sessionLog = std::make_shared<KeptSessionLog>();
        makeSession(c.provider);
        const auto before = clock.continuousNow();
        const auto error = sttErrorOf([&] { runTask(session->start(), clock); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), c.thrown);
        EXPECT_EQ(clock.continuousNow() - before, c.took);
        EXPECT_EQ(stepDetails(*sessionLog, QStringLiteral("tokenFetch")).size(), 1);
        EXPECT_TRUE(channel->connectTokens().isEmpty());
        // A failed start stays started.
        EXPECT_EQ(sttErrorOf([&] { runTask(session->start(), clock); })->errorCase(),
                  STTError::Case::sessionAlreadyStarted);
        const auto entered = named(*sessionLog, QStringLiteral("Vorela session start entered"));
        ASSERT_EQ(entered.size(), 2u);
        EXPECT_EQ(entered.back().metadata.value(QStringLiteral("isStarted")), QStringLiteral("true"));
        session.reset();
        fdn::testing::runUntilIdle(clock);
    }
    never.resolve(QString());
}

TEST_F(CloudSessionTest, AfterTheRecordingStoppedNoAttemptConnects)
{
    makeSession();
    runTask(session->recordingDidStop(), clock);
    const auto error = sttErrorOf([&] { runTask(session->start(), clock); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), STTError::Case::timeout);
    EXPECT_TRUE(channel->connectTokens().isEmpty());
    EXPECT_TRUE(named(*sessionLog, QStringLiteral("Cloud STT connect attempt failed")).empty());
    EXPECT_EQ(stepDetails(*sessionLog, QStringLiteral("awaitSessionCreated")).size(), 1);
}

// --- chunks -----------------------------------------------------------------------------------

TEST_F(CloudSessionTest, ChunksGoOutWholeWithTheirTimesAndTheClosingMessageFollowsTheLargestEnd)
{
    startedSession();
    const QByteArray first = toneSecond();
    const QByteArray second = first.left(4001 * 2);
    runTask(session->processChunk(chunkOf(first, 0, 0.0, 2.5)), clock);
    runTask(session->processChunk(chunkOf(second, 1, 1.0, 1.5)), clock);

    ASSERT_EQ(channel->audio().size(), 2u);
    EXPECT_EQ(channel->audio()[0].audio.data, first);
    EXPECT_EQ(channel->audio()[0].audio.codec, VoiceTypingAudioCodec::pcm);
    EXPECT_EQ(channel->audio()[1].audio.data, second);
    EXPECT_EQ(channel->audio()[1].startTime, 1.0);
    EXPECT_EQ(channel->audio()[1].endTime, 1.5);

    channel->deliver(voice_typing::FinalTranscription{QStringLiteral("done")});
    EXPECT_EQ(runTask(session->finish(), clock).toStdString(), "done");
    ASSERT_EQ(channel->audio().size(), 3u);
    const auto& closing = channel->audio()[2];
    EXPECT_TRUE(closing.isFinal);
    EXPECT_TRUE(closing.audio.data.isEmpty());
    EXPECT_EQ(closing.audio.codec, VoiceTypingAudioCodec::pcm);
    EXPECT_EQ(closing.startTime, 2.5);
    EXPECT_EQ(closing.endTime, 2.5);
    EXPECT_EQ(sttErrorOf([&] { runTask(session->processChunk(chunkOf(first, 2, 3, 4)), clock); })->errorCase(),
              STTError::Case::sessionNotStarted);
    EXPECT_EQ(sttErrorOf([&] { runTask(session->finish(), clock); })->errorCase(),
              STTError::Case::sessionAlreadyFinished);
}

TEST_F(CloudSessionTest, AnInlineFinalChunkReplacesTheClosingMessageAndNothingSentClosesAtZero)
{
    for (const bool inlineFinal : {true, false}) {
        SCOPED_TRACE(inlineFinal);
        channel = std::make_shared<ScriptedVoiceTypingChannel>();
        startedSession();
        if (inlineFinal)
            runTask(session->processFinalChunk(chunkOf(toneSecond(), 0, 0, 1)), clock);
        channel->deliver(voice_typing::FinalTranscription{QStringLiteral("x")});
        runTask(session->finish(), clock);
        ASSERT_EQ(channel->audio().size(), 1u);
        EXPECT_TRUE(channel->audio()[0].isFinal);
        EXPECT_EQ(channel->audio()[0].audio.data.isEmpty(), !inlineFinal);
        EXPECT_EQ(channel->audio()[0].endTime, inlineFinal ? 1.0 : 0.0);
        session.reset();
        fdn::testing::runUntilIdle(clock);
    }
}

TEST_F(CloudSessionTest, ChunkAudioIsReadFromMemoryOrFromItsWavFile)
{
    QTemporaryDir dir;
    const auto fileOf = [&](const QString& name, const QByteArray& bytes) -> QString {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QByteArray header(44, 'H');
    struct Case
    {
        const char* name;
        QByteArray pcm;
        std::optional<QString> path;
        // Sent bytes, or the description of the read failure.
        std::variant<QByteArray, QString> expected;
    };
    const std::vector<Case> cases = {
        {"44-byte file", {}, fileOf("a.wav", header), QStringLiteral("WAV file too small: 44 bytes")},
        {"45-byte file", {}, fileOf("b.wav", header + "x"), QByteArray("x")},
        {"no file", {}, dir.filePath("missing.wav"), QStringLiteral("No such file or directory")},
        {"no audio at all", {}, std::nullopt, QStringLiteral("In-memory PCM audio is empty")},
        {"odd in-memory bytes", QByteArray("abc"), fileOf("c.wav", header + "ignored"), QByteArray("abc")},
    };
    startedSession();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto chunk = chunkOf(c.pcm, 0, 0, 1);
        chunk.audioFilePath = c.path;
        const auto sentBefore = channel->audio().size();
        const auto error = sttErrorOf([&] { runTask(session->processChunk(chunk), clock); });
        if (const auto* bytes = std::get_if<QByteArray>(&c.expected)) {
            ASSERT_FALSE(error) << error->what();
            EXPECT_EQ(channel->audio().back().audio.data, *bytes);
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->errorCase(), STTError::Case::audioReadFailed);
            EXPECT_EQ(error->path(), c.path.value_or(QString()));
            EXPECT_TRUE(error->underlying().text().contains(std::get<QString>(c.expected)))
                << error->underlying().text().toStdString();
            EXPECT_EQ(channel->audio().size(), sentBefore);
        }
    }
}

TEST_F(CloudSessionTest, WithAnEncoderEachChunkIsAnOggOpusStreamOfItsOwn)
{
    makeOpusEncoder = [] { return std::make_unique<OpusOggEncoder>(); };
    startedSession();
    runTask(session->processChunk(chunkOf(toneSecond(), 0, 0, 1)), clock);
    ASSERT_EQ(channel->audio().size(), 1u);
    EXPECT_EQ(channel->audio()[0].audio.codec, VoiceTypingAudioCodec::opus);
    EXPECT_TRUE(channel->audio()[0].audio.data.startsWith("OggS"));
    EXPECT_LT(channel->audio()[0].audio.data.size(), toneSecond().size() / 4);
}

// --- server messages and the final wait ------------------------------------------------------

TEST_F(CloudSessionTest, ServerMessagesDecideWhatFinishReturns)
{
    using Message = VoiceTypingServerMessage;
    const Message helloWorld = partialOf({{1.0, 2.0, QStringLiteral("world")}, {0.0, 1.0, QStringLiteral("hello")}});
    struct Case
    {
        const char* name;
        std::vector<Message> messages;
        // The text finish returns, or the case it throws.
        std::variant<QString, STTError::Case> expected;
        bool degraded;
        std::optional<QString> reason;
    };
    const std::vector<Case> cases = {
        {"partials replace each other",
         {helloWorld, partialOf({{0.0, 1.0, QStringLiteral("hi")}}),
          voice_typing::FinalTranscription{QStringLiteral("hi there")}},
         QStringLiteral("hi there"),
         false,
         std::nullopt},
        {"an empty final stays empty",
         {helloWorld, voice_typing::FinalTranscription{QString()}},
         QString(),
         false,
         std::nullopt},
        {"no final: the sorted partial",
         {helloWorld},
         QStringLiteral("hello world"),
         true,
         QStringLiteral("final_transcription_timeout")},
        {"empty transcripts keep their places",
         {partialOf({{0, 1, "a"}, {1, 2, ""}, {2, 3, "b"}}), voice_typing::VadActivity{VadActivityEvent::speechEnded},
          voice_typing::UnknownMessageType{QStringLiteral("Other")}},
         QStringLiteral("a  b"),
         true,
         QStringLiteral("final_transcription_timeout")},
        {"an empty partial empties the text",
         {helloWorld, partialOf({})},
         STTError::Case::timeout,
         false,
         std::nullopt},
        {"a server error after a partial",
         {helloWorld, voice_typing::Error{QStringLiteral("overloaded")}},
         QStringLiteral("hello world"),
         true,
         std::nullopt},
        {"a close without a partial",
         {voice_typing::Close{1006, QString()}},
         STTError::Case::connectionFailed,
         false,
         std::nullopt},
        {"a final after the partial ends reading",
         {voice_typing::FinalTranscription{QStringLiteral("kept")}, helloWorld},
         QStringLiteral("kept"),
         false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        channel = std::make_shared<ScriptedVoiceTypingChannel>();
        sessionLog = std::make_shared<KeptSessionLog>();
        startedSession();
        for (const Message& m : c.messages)
            channel->deliver(m);
        fdn::testing::runUntilIdle(clock);
        const auto before = clock.continuousNow();
        std::optional<QString> text;
        const auto error = sttErrorOf([&] { text = runTask(session->finish(), clock); });
        if (const auto* expectedText = std::get_if<QString>(&c.expected)) {
            ASSERT_TRUE(text) << error->what();
            EXPECT_EQ(text->toStdString(), expectedText->toStdString());
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->errorCase(), std::get<STTError::Case>(c.expected));
        }
        EXPECT_EQ(session->finishDegradedToPartials(), c.degraded);
        const auto degraded = named(*sessionLog,
                                    QStringLiteral("Final transcription missing - degrading to accumulated partials"));
        EXPECT_EQ(degraded.size(), c.degraded ? 1u : 0u);
        if (c.reason && !degraded.empty()) {
            EXPECT_EQ(degraded.front().metadata.value(QStringLiteral("reason")), *c.reason);
        }
        // Only a final that never came costs the whole wait.
        const bool waited = std::holds_alternative<STTError::Case>(c.expected)
            ? std::get<STTError::Case>(c.expected) == STTError::Case::timeout
            : c.reason.has_value();
        EXPECT_EQ(clock.continuousNow() - before, waited ? fdn::Duration(8s) : fdn::Duration(0s));
        session.reset();
        fdn::testing::runUntilIdle(clock);
    }
}

TEST_F(CloudSessionTest, WhatEndsAPendingFinalWait)
{
    struct Case
    {
        const char* name;
        std::function<void(CloudSessionTest&)> during;
        std::variant<QString, STTError::Case> expected;
    };
    const std::vector<Case> cases =
        {
            {"the final", [](CloudSessionTest& t) { t.channel->deliver(voice_typing::FinalTranscription{"late"}); },
             QStringLiteral("late")},
            {"a server error", [](CloudSessionTest& t) { t.channel->deliver(voice_typing::Error{"gone"}); },
             STTError::Case::serverError},
            {"a receive failure",
             [](CloudSessionTest& t) {
        t.channel->failReceiving(STTError::connectionFailed(SessionErrorValue(QStringLiteral("reset"))));
             },
             STTError::Case::connectionFailed},
            {"cancel", [](CloudSessionTest& t) { runTask(t.session->cancel(), t.clock); },
             STTError::Case::connectionFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        channel = std::make_shared<ScriptedVoiceTypingChannel>();
        startedSession();
        std::optional<std::variant<QString, STTError>> outcome;
        auto finish = [](std::shared_ptr<VorelaSTTSession> s,
                         std::optional<std::variant<QString, STTError>>& out) -> QCoro::Task<void> {
            try {
                out = co_await s->finish();
            } catch (const STTError& e) {
                out = e;
            }
        };
        const fdn::TaskHandle<void> waiting = fdn::spawn([&, finish]() { return finish(session, outcome); });
        fdn::testing::runUntilIdle(clock);
        clock.advance(2s);
        ASSERT_FALSE(outcome);
        c.during(*this);
        fdn::testing::runUntilIdle(clock);
        ASSERT_TRUE(outcome);
        if (const auto* text = std::get_if<QString>(&c.expected)) {
            EXPECT_EQ(std::get<QString>(*outcome).toStdString(), text->toStdString());
        } else {
            ASSERT_TRUE(std::holds_alternative<STTError>(*outcome));
            EXPECT_EQ(std::get<STTError>(*outcome).errorCase(), std::get<STTError::Case>(c.expected));
        }
        session.reset();
        fdn::testing::runUntilIdle(clock);
    }
}

TEST_F(CloudSessionTest, AFailedReceiveLoopRejectsLaterChunksAndNamesTheCloseBeforeTheSession)
{
    startedSession();
    channel->deliver(voice_typing::Close{1006, QString()});
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(stepDetails(*sessionLog, QStringLiteral("awaitSessionCreated")), QStringList{"close [1006]: "});
    const auto error = sttErrorOf([&] { runTask(session->processChunk(chunkOf(toneSecond(), 0, 0, 1)), clock); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), STTError::Case::connectionFailed);
    EXPECT_TRUE(error->underlying().text().contains(QStringLiteral("Connection closed [1006]: ")));
    EXPECT_TRUE(channel->audio().empty());
}

TEST_F(CloudSessionTest, VoiceActivityIsPublishedUntilTheSessionEnds)
{
    startedSession();
    fdn::AsyncStream<VadActivityEvent> events = session->vadActivityStream();
    channel->deliver(voice_typing::VadActivity{VadActivityEvent::speechStarted});
    channel->deliver(partialOf({{0, 1, QStringLiteral("a")}}));
    channel->deliver(voice_typing::VadActivity{VadActivityEvent::speechEnded});
    fdn::testing::runUntilIdle(clock);
    runTask(session->cancel(), clock);
    EXPECT_EQ(runTask(fdn::testing::drain(events), clock),
              (std::vector{VadActivityEvent::speechStarted, VadActivityEvent::speechEnded}));
    QStringList logged;
    for (const Entry& e : named(*sessionLog, QStringLiteral("Backend VAD activity")))
        logged << e.metadata.value(QStringLiteral("event"));
    EXPECT_EQ(logged, (QStringList{"SpeechStarted", "SpeechEnded"}));
}

// --- screen context -----------------------------------------------------------------------------

TEST_F(CloudSessionTest, TheScreenContextReportSaysWhereThePayloadWentAndWhenItCameBack)
{
    using Delivery = ScreenContextCaptureReport::Delivery;
    using State = ScreenContextCaptureReport::SessionState;
    struct Case
    {
        const char* name;
        bool payload;
        // Before the capture returns.
        std::function<void(CloudSessionTest&)> before;
        Delivery delivery;
        State state;
    };
    const std::vector<Case> cases =
        {
            {"sent while active", true, [](CloudSessionTest&) {}, Delivery::sent, State::active},
            {"no payload", false, [](CloudSessionTest&) {}, Delivery::noPayload, State::active},
            {"send fails", true,
             [](CloudSessionTest& t) {
        t.channel->failTextSends(STTError::connectionFailed(SessionErrorValue(QStringLiteral("x"))));
             },
             Delivery::sendFailed, State::active},
            {"after the recording stopped", true,
             [](CloudSessionTest& t) { runTask(t.session->recordingDidStop(), t.clock); }, Delivery::sent,
             State::finalizing},
            {"after the final and the end", true,
             [](CloudSessionTest& t) {
        t.channel->deliver(voice_typing::FinalTranscription{QStringLiteral("f")});
        fdn::testing::runUntilIdle(t.clock);
        runTask(t.session->finish(), t.clock);
             },
             Delivery::skippedNotConnected, State::finalReceived},
                            };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        channel = std::make_shared<ScriptedVoiceTypingChannel>();
        sessionLog = std::make_shared<KeptSessionLog>();
        reports.clear();
        const fdn::OneShot<bool> captured;
        const QByteArray payload("{\"Context\":{\"field_type\":\"Unknown\"}}");
        const bool withPayload = c.payload;
        captureProvider = [captured, payload,
                           withPayload](DictionaryContextSnapshot) -> QCoro::Task<EncodedScreenContext> {
            co_await captured.wait();
            EncodedScreenContext encoded{.payload = withPayload ? std::optional(payload) : std::nullopt,
                                         .metrics = {.outcome = ScreenContextCaptureMetrics::Outcome::succeeded,
                                                     .durationMs = 1234,
                                                     .appBundleId = QStringLiteral("org.gnome.gedit")}};
            co_return encoded;
        };
        startedSession();
        c.before(*this);
        captured.resolve(true);
        fdn::testing::runUntilIdle(clock);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].delivery, c.delivery);
        EXPECT_EQ(reports[0].sessionStateAtCapture, c.state);
        EXPECT_EQ(reports[0].payloadBytes, c.payload ? payload.size() : 0);
        EXPECT_EQ(session->screenContextCaptureDuration(), std::optional(1.234));
        EXPECT_EQ(channel->texts().size(), c.delivery == Delivery::sent ? 1u : 0u);
        const auto finished = named(*sessionLog, QStringLiteral("Screen context capture finished"));
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].metadata.value("delivery"), fdn::rawValue(c.delivery));
        EXPECT_EQ(finished[0].metadata.value("sessionState"), fdn::rawValue(c.state));
        EXPECT_EQ(finished[0].metadata.value("app"), QStringLiteral("org.gnome.gedit"));
        EXPECT_EQ(stepDetails(*sessionLog, QStringLiteral("screenContext")).size(),
                  c.delivery == Delivery::sent ? 0 : 1);
        session.reset();
        fdn::testing::runUntilIdle(clock);
    }
}

} // namespace
} // namespace vorela
