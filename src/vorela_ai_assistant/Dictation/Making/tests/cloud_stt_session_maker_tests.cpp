// The real cloud session made from the factory's record: over loopback sockets against the
// voice-typing stand-in it introduces itself as the record says and writes into the log it is
// given, and its ID token provider is told to stop once the record's fetch bound has passed.
#include "Dictation/Making/cloud_stt_session_maker.h"

#include "Dictation/Recognition/SpeechToText/cloud_stt_session_hooks.h"
#include "Dictation/Recognition/VoiceTyping/screen_context_capture.h"
#include "Dictation/Recognition/VoiceTyping/vorela_stt_session.h"
#include "Dictation/Input/Recording/tests/record_session_test_support.h"

#include "OnlineServiceStandIns/voice_typing_service_fake.h"

#include "Foundation/errors.h"
#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/wait_until.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using fdn::testing::runTask;
using Platform::ServiceFakes::VoiceTypingServiceFake;

const QString token = QStringLiteral("eyJhbGciOiJSUzI1NiJ9.maker-loopback-3318.c2ln");

DictationChunkInfo halfSecondOfSilence()
{
    DictationChunkInfo chunk;
    chunk.chunkId = QUuid::createUuid();
    chunk.index = 0;
    chunk.startTime = 0;
    chunk.endTime = 0.5;
    chunk.pcmData = QByteArray(16000, '\0');
    chunk.sampleRate = 16000;
    chunk.channels = 1;
    return chunk;
}

// A read that takes its time, as one of a real application does, and finds nothing to read.
class SlowUnavailableReader final : public capture::ContextReading
{
public:
    capture::Context getContext() override
    {
        std::this_thread::sleep_for(30ms);
        return capture::UnavailableContextReader().getContext();
    }
};

QStringList messagesOf(const record_testing::KeptSessionLog& log)
{
    QStringList out;
    for (const record_testing::LoggedLine& line : log.lines())
        out << line.message;
    return out;
}

TEST(CloudSTTSessionMakerTest, TheMadeSessionIntroducesItselfAsConfiguredAndWritesIntoTheAttachedLog)
{
    VoiceTypingServiceFake fake([](const QString& t) { return t == token; });
    fake.setFinalText(QStringLiteral("guten tag"));
    bool tokenStopped = true;
    CloudSTTSessionConfiguration configuration;
    configuration.tokenProvider = [&tokenStopped](std::stop_token stop) -> QCoro::Task<QString> {
        tokenStopped = stop.stop_requested();
        co_return token;
    };
    configuration.userDictionaryContext = {QStringList{QStringLiteral("Vorela")}, {}};
    configuration.languageCodes = {QStringLiteral("de-DE"), QStringLiteral("en-US")};
    configuration.privacyMode = true;
    configuration.useBackendVAD = true;
    const CloudSTTSessionServices services{.voiceTypingURL = fake.url().toString(),
                                           .clientVersion = QStringLiteral("9.8.7 (654)"),
                                           .contextReader = std::make_shared<SlowUnavailableReader>(),
                                           .readSlots = std::make_shared<ScreenContextReadSlots>()};

    const CloudSTTSession made = makeVorelaCloudSession(configuration, services);
    ASSERT_NE(std::dynamic_pointer_cast<VorelaSTTSession>(made.session), nullptr);
    EXPECT_NE(dynamic_cast<CloudSTTSessionHooks*>(made.session.get()), nullptr);
    ASSERT_TRUE(made.attachSessionLogger);
    const auto log = std::make_shared<record_testing::KeptSessionLog>();
    runTask(made.attachSessionLogger(log));

    runTask(made.session->start());
    EXPECT_FALSE(tokenStopped);
    runTask(made.session->processChunk(halfSecondOfSilence()));
    // The context goes out once its read ends, on a thread of its own: a finish before then skips it.
    ASSERT_TRUE(fdn::testing::waitUntil(
        [&] { return !fake.connections().empty() && !fake.connections().front().context.isEmpty(); }, 10s))
        << "no screen context reached the service";
    EXPECT_EQ(runTask(made.session->finish()).toStdString(), "guten tag");

    ASSERT_EQ(fake.connections().size(), 1u);
    const VoiceTypingServiceFake::Connection& seen = fake.connections().front();
    EXPECT_EQ(seen.token, token);
    EXPECT_EQ(seen.clientInformation.value("client_version").toString(), QStringLiteral("9.8.7 (654)"));
    EXPECT_EQ(seen.clientInformation.value("preferred_languages").toArray(), (QJsonArray{"de-DE", "en-US"}));
    EXPECT_TRUE(seen.clientInformation.value("privacy_mode").toBool());
    EXPECT_TRUE(seen.clientInformation.value("use_backend_vad").toBool());
    EXPECT_EQ(seen.context.value("user_context").toObject().value("dictionary").toArray(), QJsonArray{"Vorela"});
    EXPECT_EQ(seen.audio.size(), 2u);
    // Both the session and its connection write into the log.
    const QStringList messages = messagesOf(*log);
    EXPECT_TRUE(messages.contains(QStringLiteral("Vorela session start entered")));
    EXPECT_TRUE(messages.contains(QStringLiteral("STT connection established")));
}

class CloudSTTSessionTokenBoundTest : public fdn::testing::FakeClockTest
{
};

TEST_F(CloudSTTSessionTokenBoundTest, TheTokenProviderIsStoppedOnlyOnceTheConfiguredBoundHasPassed)
{
    struct Case
    {
        const char* name;
        // Answers at once with a refusal; otherwise waits until it is stopped.
        bool refuses;
        STTError::Case startFailure;
        bool stoppedAtBound;
    };
    const std::vector<Case> cases = {
        {"a provider that never answers", false, STTError::Case::timeout, true},
        {"a provider that refuses at once", true, STTError::Case::authenticationFailed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stop = std::make_shared<std::stop_token>();
        CloudSTTSessionConfiguration configuration;
        configuration.tokenFetchTimeout = 2s;
        configuration.tokenProvider = [stop, refuses = c.refuses](std::stop_token given) -> QCoro::Task<QString> {
            *stop = given;
            if (refuses)
                throw fdn::CancellationError();
            co_await fdn::defaultClock().sleep(std::chrono::hours(1), given);
            co_return token;
        };
        // Nothing listens there: the token never gets that far.
        const CloudSTTSessionServices services{.voiceTypingURL = QStringLiteral("ws://127.0.0.1:9/voice-typing"),
                                               .clientVersion = QStringLiteral("1.0 (1)"),
                                               .readSlots = std::make_shared<ScreenContextReadSlots>(),
                                               .clock = &clock};
        const CloudSTTSession made = makeVorelaCloudSession(configuration, services);

        QCoro::Task<void> starting = made.session->start();
        fdn::testing::runUntilIdle(clock);
        clock.advance(1900ms);
        EXPECT_FALSE(stop->stop_requested());
        clock.advance(100ms);
        try {
            runTask(std::move(starting), clock);
            ADD_FAILURE() << "the start succeeded";
        } catch (const STTError& error) {
            EXPECT_EQ(error.errorCase(), c.startFailure);
        }
        EXPECT_EQ(stop->stop_requested(), c.stoppedAtBound);
        clock.advance(10s);
        EXPECT_EQ(stop->stop_requested(), c.stoppedAtBound);
    }
}

} // namespace
} // namespace vorela
