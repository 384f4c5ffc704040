// The voice-typing client against the loopback stand-in over real sockets: a whole exchange
// with real Opus audio, the connection faults with their session-log explanation, hostile server
// frames, the ping bound on a fake clock, the connect race, and the token kept out of every log.
#include "Dictation/Recognition/VoiceTyping/connect_timeout.h"
#include "Dictation/Recognition/VoiceTyping/handshake_diagnostics.h"
#include "Dictation/Recognition/VoiceTyping/opus_ogg_encoder.h"
#include "Dictation/Recognition/VoiceTyping/voice_typing_web_socket_client.h"
#include "Dictation/Input/Recording/tests/record_session_test_support.h"
#include "Foundation/errors.h"
#include "Foundation/fake_clock.h"
#include "Foundation/loopback_peers.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"
#include "OnlineServiceStandIns/identity_service_fake.h"
#include "OnlineServiceStandIns/voice_typing_service_fake.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QWebSocketProtocol>

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cmath>
#include <cstdlib>
#include <mutex>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using fdn::testing::runTask;
using Platform::ServiceFakes::VoiceTypingServiceFake;

// Every log line of the test program, for the token checks.
std::shared_ptr<fdn::testing::CapturedLogLines> capturedLog()
{
    static const auto captured = [] {
        auto lines = std::make_shared<fdn::testing::CapturedLogLines>();
        fdn::LoggingSystem::bootstrap(
            [lines](const QString&) { return std::make_unique<fdn::testing::CapturingLogHandler>(lines); });
        return lines;
    }();
    return captured;
}

using record_testing::KeptSessionLog;
using Record = record_testing::LoggedLine;

// The "detail" of each connect-step record of `step`.
QStringList details(const KeptSessionLog& log, const QString& step)
{
    QStringList out;
    for (const Record& r : log.lines()) {
        if (r.message == QLatin1String("STT connect step failed") && r.metadata.value("step") == step)
            out << r.metadata.value("detail");
    }
    return out;
}

// One second of a 440 Hz tone, 16 kHz mono 16-bit.
QByteArray toneSecond()
{
    QByteArray pcm(16000 * 2, Qt::Uninitialized);
    auto* samples = reinterpret_cast<qint16*>(pcm.data());
    for (int i = 0; i < 16000; ++i)
        samples[i] = qint16(8000 * std::sin(2 * M_PI * 440 * i / 16000.0));
    return pcm;
}

std::exception_ptr caught(const std::function<void()>& f)
{
    try {
        f();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

QString underlyingText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const STTError& e) {
        return e.underlying().text();
    } catch (...) {
        return {};
    }
}

STTError::Case caseOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const STTError& e) {
        return e.errorCase();
    }
}

class VoiceTypingClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        capturedLog();
        // A real ID token of the identity stand-in, signed in with a custom token.
        QNetworkRequest request(identity.baseUrl().resolved(QUrl("v1/accounts:signInWithCustomToken")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const QJsonObject body{{"token", identity.createCustomToken("user-1")}, {"returnSecureToken", true}};
        std::unique_ptr<QNetworkReply> reply(network.post(request, QJsonDocument(body).toJson()));
        fdn::testing::detail::pumpUntil([&] { return reply->isFinished(); }, {});
        token = QJsonDocument::fromJson(reply->readAll()).object().value("idToken").toString();
        ASSERT_TRUE(identity.verify(token).has_value());
    }

    std::shared_ptr<VoiceTypingWebSocketClient> makeClient(fdn::Clock* clock = nullptr)
    {
        VoiceTypingWebSocketClient::Settings settings;
        settings.urlText = fake.url().toString();
        settings.information.clientVersion = QStringLiteral("1.2.3 (45)");
        settings.clock = clock;
        settings.network = &network;
        auto client = VoiceTypingWebSocketClient::create(std::move(settings));
        client->setSessionLogger(sessionLog);
        return client;
    }

    // The client's next message, or the error it throws.
    std::variant<VoiceTypingServerMessage, std::exception_ptr> next(VoiceTypingWebSocketClient& client)
    {
        try {
            return runTask(client.receiveMessage());
        } catch (...) {
            return std::current_exception();
        }
    }

    Platform::ServiceFakes::IdentityServiceFake identity;
    VoiceTypingServiceFake fake{[this](const QString& t) { return identity.verify(t).has_value(); }};
    QNetworkAccessManager network;
    QString token;
    std::shared_ptr<KeptSessionLog> sessionLog = std::make_shared<KeptSessionLog>();
};

TEST_F(VoiceTypingClientTest, AWholeDictationArrivesIntactAndTheTokenStaysInTheAuthFrame)
{
    const auto before = capturedLog()->lines().size();
    fake.setPartialText(QStringLiteral("hello"));
    fake.setFinalText(QStringLiteral("hello world"));
    auto client = makeClient();
    runTask(client->connect(token));
    fdn::testing::detail::pumpUntil([&] { return client->sessionUUID().has_value(); }, {});

    OpusOggEncoder encoder;
    const fdn::Logger logger(QStringLiteral("test"));
    const QByteArray pcm = toneSecond();
    runTask(client->sendAudio(encodeAudioPayload(pcm, &encoder, logger), false, 0.0, 1.0));
    runTask(client->sendAudio(encodeAudioPayload(pcm, nullptr, logger), false, 1.0, 2.0));
    runTask(client->sendAudio(encodeAudioPayload({}, &encoder, logger), true, 2.0, 2.0));

    const auto partial = next(*client);
    ASSERT_TRUE(std::holds_alternative<VoiceTypingServerMessage>(partial));
    EXPECT_EQ(std::get<voice_typing::PartialTranscription>(std::get<VoiceTypingServerMessage>(partial)).chunks,
              (std::vector<TranscriptionChunk>{{0.0, 1.0, QStringLiteral("hello")}}));
    next(*client); // the second chunk's partial
    const auto final = next(*client);
    ASSERT_TRUE(std::holds_alternative<VoiceTypingServerMessage>(final));
    EXPECT_EQ(std::get<voice_typing::FinalTranscription>(std::get<VoiceTypingServerMessage>(final)).text,
              QStringLiteral("hello world"));

    ASSERT_EQ(fake.connections().size(), 1u);
    const auto& seen = fake.connections().front();
    EXPECT_EQ(seen.token, token);
    EXPECT_EQ(seen.clientInformation.keys(),
              (QStringList{"client_name", "client_use_case", "client_version", "privacy_mode"}));
    ASSERT_EQ(seen.audio.size(), 3u);
    // Decoded within one 20 ms frame of what was sent.
    EXPECT_EQ(seen.audio[0].audioError, QString());
    EXPECT_LE(std::abs(seen.audio[0].samples - 16000), 320);
    EXPECT_EQ(seen.audio[0].header.value("codec").toString(), QStringLiteral("opus"));
    EXPECT_EQ(seen.audio[1].samples, 16000);
    EXPECT_EQ(seen.audio[1].header.value("codec").toString(), QStringLiteral("pcm"));
    EXPECT_TRUE(seen.audio[2].header.value("is_final").toBool());
    qint64 framed = 0;
    for (const auto& audio : seen.audio)
        framed += audio.frameBytes;
    EXPECT_EQ(client->totalBytesSent(), framed);
    EXPECT_EQ(client->audioChunksSent(), 3);
    EXPECT_EQ(client->opusFallbackCount(), 1);
    EXPECT_TRUE(client->finalAudioChunkSent());
    EXPECT_TRUE(sessionLog->first(QStringLiteral("STT connection established")).has_value());
    EXPECT_TRUE(sessionLog->first(QStringLiteral("opus_encoder_fallback")).has_value());

    client->disconnect();
    fdn::testing::detail::pumpUntil([&] { return !fake.closeCodes().isEmpty(); }, {});
    EXPECT_EQ(fake.closeCodes(), QList<int>{QWebSocketProtocol::CloseCodeGoingAway});

    for (const auto& request : fake.upgradeRequests())
        EXPECT_FALSE(request.contains(token.toUtf8()));
    const QStringList lines = capturedLog()->lines().mid(qsizetype(before));
    EXPECT_FALSE(lines.isEmpty());
    for (const QString& line : lines)
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
    for (const Record& r : sessionLog->lines()) {
        EXPECT_FALSE(r.message.contains(token));
        for (const QString& value : r.metadata)
            EXPECT_FALSE(value.contains(token));
    }
}

TEST_F(VoiceTypingClientTest, AFailedOpeningIsExplainedInTheSessionLogAndThrown)
{
    using Plan = VoiceTypingServiceFake::ConnectionPlan;
    struct Case
    {
        const char* name;
        std::optional<VoiceTypingServiceFake::Refusal> refusal;
        Plan plan;
        // Of the handshake record; 0 for none.
        int status;
        QString probeDetail;
    };
    const QByteArray longBody = QByteArray(600, 'a') + QByteArray(200 * 1024, 'b');
    const std::vector<Case> cases{
        {"401 with headers",
         VoiceTypingServiceFake::Refusal{401, {{"CF-RAY", "8a1b-LHR"}, {"X-Other", "kept out"}}, {}},
         {},
         401,
         QStringLiteral("status=401")},
        {"403 with a page",
         VoiceTypingServiceFake::Refusal{403, {}, "  <h1>Forbidden</h1>\n"},
         {},
         403,
         QStringLiteral("status=403 bodyExcerpt=<h1>Forbidden</h1>")},
        {"403 with a long body",
         VoiceTypingServiceFake::Refusal{403, {}, longBody},
         {},
         403,
         QStringLiteral("status=403 bodyExcerpt=") + QString(512, 'a')},
        {"reset before the upgrade", std::nullopt, Plan{Plan::Kind::reset, 0}, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sessionLog = std::make_shared<KeptSessionLog>();
        if (c.refusal)
            fake.refuseUpgrades(*c.refusal);
        else
            fake.acceptUpgrades();
        if (!c.refusal)
            fake.planNextConnection(c.plan);
        auto client = makeClient();
        const auto error = caught([&] { runTask(client->connect(token), {10s}); });
        ASSERT_TRUE(error);
        EXPECT_EQ(caseOf(error), STTError::Case::connectionFailed);
        const QStringList sendAuth = details(*sessionLog, "sendAuth");
        ASSERT_EQ(sendAuth.size(), 1);
        EXPECT_TRUE(sendAuth[0].startsWith("send: "));
        EXPECT_TRUE(QRegularExpression(" elapsedMs=\\d+$").match(sendAuth[0]).hasMatch()) << sendAuth[0].toStdString();
        const auto handshake = sessionLog->first(QStringLiteral("STT WebSocket HTTP handshake failed"));
        if (c.status == 0) {
            EXPECT_FALSE(handshake.has_value());
            EXPECT_TRUE(details(*sessionLog, "handshakeProbe").isEmpty());
        } else {
            ASSERT_TRUE(handshake.has_value());
            EXPECT_EQ(handshake->metadata.value("status"), QString::number(c.status));
            EXPECT_EQ(details(*sessionLog, "handshakeProbe"), QStringList{c.probeDetail});
        }
        if (c.refusal && !c.refusal->headers.isEmpty()) {
            EXPECT_EQ(handshake->metadata.value("header.cf-ray"), QStringLiteral("8a1b-LHR"));
            EXPECT_FALSE(handshake->metadata.contains("header.x-other"));
        }
        const auto trace = sessionLog->first(QStringLiteral("Cloudflare trace"));
        ASSERT_TRUE(trace.has_value());
        EXPECT_EQ(trace->category, SessionLogCategory::network);
        EXPECT_EQ(trace->metadata.value("pop"), QStringLiteral("LHR"));
        EXPECT_FALSE(client->isConnected());
        EXPECT_FALSE(underlyingText(error).contains(token));
        for (const Record& r : sessionLog->lines()) {
            for (const QString& value : r.metadata)
                EXPECT_FALSE(value.contains(token));
        }
    }
    // The probes sent the upgrade's headers as a plain request and the trace page.
    bool sawProbe = false;
    for (const auto& request : fake.plainRequests()) {
        for (const auto& [name, value] : request.headers) {
            if (name == "user-agent")
                sawProbe = sawProbe || value.startsWith("Vorela/");
            EXPECT_FALSE(value.contains(token.toUtf8()));
        }
    }
    EXPECT_TRUE(sawProbe);
}

TEST_F(VoiceTypingClientTest, HostileServerFramesAreSkippedOrEndTheConnection)
{
    fake.sendAfterSessionCreated({
        QStringLiteral("hello"),
        QByteArray("\xff\xfe not utf-8"),
        QStringLiteral("[1,2]"),
        QStringLiteral(R"({"Whatever":1})"),
        QStringLiteral(R"({"Error":"quota"})"),
        QStringLiteral(R"({"Close":[4002,"bye",true]})"),
        QByteArray(R"({"FinalTranscription":"binary"})"),
        QByteArray(2 * 1024 * 1024, ' '),
    });
    auto client = makeClient();
    runTask(client->connect(token));
    std::vector<VoiceTypingServerMessage> messages;
    std::exception_ptr end;
    while (!end) {
        auto got = next(*client);
        if (auto* message = std::get_if<VoiceTypingServerMessage>(&got))
            messages.push_back(*message);
        else
            end = std::get<std::exception_ptr>(got);
    }
    EXPECT_EQ(messages,
              (std::vector<VoiceTypingServerMessage>{voice_typing::Error{QStringLiteral("quota")},
                                                     voice_typing::Close{4002, QStringLiteral("bye")},
                                                     voice_typing::FinalTranscription{"binary"}}));
    EXPECT_EQ(caseOf(end), STTError::Case::connectionFailed);
    EXPECT_TRUE(underlyingText(end).contains(QString::number(QWebSocketProtocol::CloseCodeTooMuchData)))
        << underlyingText(end).toStdString();
    // Every later receive throws the same until a disconnect.
    EXPECT_EQ(underlyingText(std::get<std::exception_ptr>(next(*client))), underlyingText(end));
    const auto error = caught([&] { runTask(client->sendAudio({QByteArray("ab"), {}, {}}, false, 0, 1)); });
    EXPECT_TRUE(underlyingText(error).startsWith("WebSocket not connected: "));
    EXPECT_EQ(client->sendFailureCount(), 0);
    EXPECT_EQ(details(*sessionLog, "receiveLoopStart").size(), 1);
}

TEST_F(VoiceTypingClientTest, TheFinalAnswerAsTheServerGivesIt)
{
    using Mode = VoiceTypingServiceFake::FinalMode;
    struct Case
    {
        const char* name;
        Mode mode;
        std::chrono::milliseconds delay;
        // Absent: no final within the wait.
        std::optional<QString> final;
    };
    const std::vector<Case> cases{
        {"at once", Mode::answer, 0ms, QStringLiteral("done")},
        {"slow", Mode::answer, 300ms, QStringLiteral("done")},
        {"empty", Mode::empty, 0ms, QString()},
        {"missing", Mode::missing, 0ms, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.setFinalText(QStringLiteral("done"));
        fake.setFinalMode(c.mode);
        fake.setFinalDelay(c.delay);
        auto client = makeClient();
        runTask(client->connect(token));
        runTask(client->sendAudio({}, true, 0, 0));
        std::optional<QString> final;
        std::stop_source giveUp;
        QObject scope; // the timer goes with the case
        QTimer::singleShot(1000, &scope, [&] { giveUp.request_stop(); });
        try {
            const auto message = runTask(client->receiveMessage(giveUp.get_token()));
            final = std::get<voice_typing::FinalTranscription>(message).text;
        } catch (const STTError& e) {
            EXPECT_EQ(e.errorCase(), STTError::Case::connectionFailed);
        }
        EXPECT_EQ(final, c.final);
        client->disconnect();
    }
}

TEST_F(VoiceTypingClientTest, AConnectionLostMidSessionFailsTheNextReceiveAndSend)
{
    fdn::FakeClock clock; // drains only: the client runs on the system clock here
    using Plan = VoiceTypingServiceFake::ConnectionPlan;
    struct Case
    {
        const char* name;
        Plan plan;
        bool validToken;
        std::optional<VoiceTypingServerMessage> before;
    };
    const std::vector<Case> cases{
        // Past the upgrade request and the two opening messages: during the audio.
        {"reset during the audio", Plan{Plan::Kind::reset, 2000}, true, std::nullopt},
        {"token refused", Plan{}, false, voice_typing::Close{4001, QStringLiteral("authentication failed")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.planNextConnection(c.plan);
        auto client = makeClient();
        runTask(client->connect(c.validToken ? token : QStringLiteral("forged.token.value")));
        if (c.validToken) {
            for (int i = 0; i < 3 && client->isConnected(); ++i) {
                try {
                    runTask(client->sendAudio({toneSecond(), VoiceTypingAudioCodec::pcm, {}}, false, i, i + 1));
                } catch (const STTError&) {
                }
                fdn::testing::runUntilIdle(clock);
            }
        }
        auto got = next(*client);
        if (c.before) {
            ASSERT_TRUE(std::holds_alternative<VoiceTypingServerMessage>(got));
            EXPECT_EQ(std::get<VoiceTypingServerMessage>(got), *c.before);
            got = next(*client);
        }
        ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(got));
        EXPECT_EQ(caseOf(std::get<std::exception_ptr>(got)), STTError::Case::connectionFailed);
        EXPECT_FALSE(client->isConnected());
        EXPECT_EQ(details(*sessionLog, "receiveLoopStart").size(), 1u);
        sessionLog = std::make_shared<KeptSessionLog>();
    }
}

TEST_F(VoiceTypingClientTest, NoPongWithinThirtySecondsIsThePingFailure)
{
    fdn::FakeClock clock;
    fake.planNextConnection({VoiceTypingServiceFake::ConnectionPlan::Kind::deaf, 0});
    auto client = makeClient(&clock);
    runTask(client->connect(token));
    std::optional<std::variant<VoiceTypingServerMessage, std::exception_ptr>> outcome;
    // Named: the coroutine keeps a reference to its lambda.
    auto receive = [&]() -> QCoro::Task<void> {
        try {
            outcome = co_await client->receiveMessage();
        } catch (...) {
            outcome = std::current_exception();
        }
    };
    auto waiting = receive();
    const auto advanceTo = [&](fdn::Duration step) {
        fdn::testing::detail::pumpUntil([&] { return clock.sleeperCount() > 0; }, {});
        clock.advance(step);
        fdn::testing::runUntilIdle(clock);
    };
    advanceTo(30s); // the ping goes out
    advanceTo(29s);
    EXPECT_FALSE(outcome.has_value());
    advanceTo(1s);
    fdn::testing::detail::pumpUntil([&] { return outcome.has_value(); }, {});
    ASSERT_TRUE(std::holds_alternative<std::exception_ptr>(*outcome));
    EXPECT_EQ(underlyingText(std::get<std::exception_ptr>(*outcome)),
              QStringLiteral("WebSocket ping failed - server not responding"));
    EXPECT_EQ(details(*sessionLog, "receiveLoopStart"),
              QStringList{QStringLiteral("WebSocket ping failed - server not responding")});
    EXPECT_FALSE(client->isConnected());
}

TEST_F(VoiceTypingClientTest, AWaitingReceiveEndsOnDisconnectOrCancellation)
{
    fdn::FakeClock clock; // drains only: the client runs on the system clock here
    auto client = makeClient();
    runTask(client->connect(token));
    std::optional<std::exception_ptr> ended;
    std::stop_source stop;
    auto wait = [&](std::stop_token token) -> QCoro::Task<void> {
        try {
            co_await client->receiveMessage(token);
        } catch (...) {
            ended = std::current_exception();
        }
    };
    auto first = wait({});
    fdn::testing::runUntilIdle(clock);
    client->disconnect();
    fdn::testing::detail::pumpUntil([&] { return ended.has_value(); }, {});
    EXPECT_EQ(underlyingText(*ended), QStringLiteral("WebSocket disconnected by client"));

    ended.reset();
    auto second = wait(stop.get_token());
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(ended.has_value());
    stop.request_stop();
    fdn::testing::detail::pumpUntil([&] { return ended.has_value(); }, {});
    EXPECT_EQ(caseOf(*ended), STTError::Case::connectionFailed);
    EXPECT_EQ(underlyingText(*ended), QString::fromUtf8(fdn::CancellationError().what()));

    // Not connected: nothing is counted.
    const auto error = caught([&] {
        runTask(client->sendAudio({QByteArray("ab"), VoiceTypingAudioCodec::pcm, QStringLiteral("why")}, true, 0, 1));
    });
    EXPECT_EQ(underlyingText(error), QStringLiteral("WebSocket not connected: not connected"));
    EXPECT_EQ(client->opusFallbackCount(), 0);
    EXPECT_EQ(client->audioChunksSent(), 0);
}

TEST_F(VoiceTypingClientTest, AStalledOpeningIsBrokenByTheConnectRace)
{
    fake.planNextConnection({VoiceTypingServiceFake::ConnectionPlan::Kind::stall, 0});
    auto client = makeClient();
    int timeouts = 0;
    const auto error = caught([&] {
        runTask(ConnectTimeout::run(
            200ms, [client, this](std::stop_token) -> QCoro::Task<void> { co_await client->connect(token); },
            [&timeouts, client]() -> QCoro::Task<void> {
                ++timeouts;
                client->abortConnect();
                co_return;
            }));
    });
    EXPECT_EQ(caseOf(error), STTError::Case::timeout);
    EXPECT_EQ(timeouts, 1);
    // A retry after the stall gets through.
    client->disconnect();
    runTask(client->connect(token));
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(fake.upgradeAttempts(), 2);
}

TEST_F(VoiceTypingClientTest, OverTlsTheCertificateIsVerified)
{
    VoiceTypingServiceFake secure([this](const QString& t) { return identity.verify(t).has_value(); },
                                  VoiceTypingServiceFake::Security::tls);
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted);
        VoiceTypingWebSocketClient::Settings settings;
        settings.urlText = secure.url().toString();
        settings.network = &network;
        if (trusted) {
            settings.makeRequest = [certificate = secure.certificate()](const QUrl& url) {
                QNetworkRequest request(url);
                QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
                configuration.addCaCertificate(certificate);
                request.setSslConfiguration(configuration);
                return request;
            };
        }
        auto client = VoiceTypingWebSocketClient::create(settings);
        const auto error = caught([&] { runTask(client->connect(token), {10s}); });
        if (trusted) {
            EXPECT_FALSE(error) << underlyingText(error).toStdString();
            fdn::testing::detail::pumpUntil([&] { return client->sessionUUID().has_value(); }, {});
            EXPECT_EQ(secure.connections().size(), 1u);
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(caseOf(error), STTError::Case::connectionFailed);
            // The refused handshake may reach the service after the client has given up.
            fdn::testing::detail::pumpUntil([&] { return !secure.connections().empty(); }, {});
            EXPECT_EQ(secure.connections().size(), 1u);
        }
        client->disconnect();
    }
}

// A thread of Qt's own that met a TLS error (as the network manager's does in a refused
// handshake) and ends only as the process ends, in a process with the TLS stand-in: what the
// thread held is freed, or the leak checker fails the process at its end. The thread's end is
// held until OpenSSL's own end of the process has run, as a loaded machine can hold it.
TEST(VoiceTypingTlsStandIn, AThreadThatMetATlsErrorAndEndsWithTheProcessLeavesNothingBehind)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Registered before OpenSSL's own, so run after it, before the leak check.
            std::atexit([] { QThread::msleep(800); });
            VoiceTypingServiceFake secure([](const QString&) { return true; }, VoiceTypingServiceFake::Security::tls);
            struct HeldEnd
            {
                ~HeldEnd() { QThread::msleep(300); }
            };
            std::unique_ptr<QThread> thread(QThread::create([] {
                static thread_local HeldEnd held;
                (void)held;
                ERR_raise(ERR_LIB_SSL, SSL_R_CERTIFICATE_VERIFY_FAILED);
            }));
            thread->start();
            thread->wait();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ConnectTimeoutRace, EachOutcomeComesOutAsItsSTTError)
{
    fdn::FakeClock clock;
    struct Case
    {
        const char* name;
        std::function<QCoro::Task<void>(std::stop_token)> operation;
        std::optional<STTError::Case> expected;
        int timeouts;
    };
    const std::vector<Case> cases{
        {"returns first", [](std::stop_token) -> QCoro::Task<void> { co_return; }, std::nullopt, 0},
        {"own error unchanged",
         [](std::stop_token) -> QCoro::Task<void> {
             throw STTError::authenticationFailed(SessionErrorValue(QStringLiteral("no")));
             co_return;
         },
         STTError::Case::authenticationFailed, 0},
        {"other error wrapped",
         [](std::stop_token) -> QCoro::Task<void> {
             throw std::runtime_error("network down");
             co_return;
         },
         STTError::Case::connectionFailed, 0},
        {"timer wins", [&clock](std::stop_token token) -> QCoro::Task<void> { co_await clock.sleep(10s, token); },
         STTError::Case::timeout, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int timeouts = 0;
        const auto error = caught([&] {
            runTask(ConnectTimeout::run(
                        3s, c.operation,
                        [&timeouts]() -> QCoro::Task<void> {
                            ++timeouts;
                            co_return;
                        },
                        clock),
                    clock);
        });
        EXPECT_EQ(error ? std::optional(caseOf(error)) : std::nullopt, c.expected);
        EXPECT_EQ(timeouts, c.timeouts);
    }
}

TEST(VoiceTypingUrls, OnlyTlsOrLoopbackAndTheProbeForms)
{
    struct Case
    {
        QString url;
        bool allowed;
        QString upgrade;
        QString trace;
    };
    const std::vector<Case> cases{
        {"wss://vt.example.com/v1/ws?x=1", true, "https://vt.example.com/v1/ws?x=1",
         "https://vt.example.com/cdn-cgi/trace"},
        {"WSS://vt.example.com:8443/v1", true, "https://vt.example.com:8443/v1",
         "https://vt.example.com:8443/cdn-cgi/trace"},
        {"ws://127.0.0.1:9000/v1", true, "http://127.0.0.1:9000/v1", "http://127.0.0.1:9000/cdn-cgi/trace"},
        {"ws://localhost/v1", true, "http://localhost/v1", "http://localhost/cdn-cgi/trace"},
        {"ws://vt.example.com/v1", false, "http://vt.example.com/v1", "http://vt.example.com/cdn-cgi/trace"},
        {"ftp://vt.example.com/v1", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        EXPECT_EQ(isAllowedVoiceTypingUrl(QUrl(c.url)), c.allowed);
        EXPECT_EQ(upgradeProbeURL(QUrl(c.url)).value_or(QUrl()).toString(), c.upgrade);
        EXPECT_EQ(edgeTraceURL(c.url).value_or(QUrl()).toString(), c.trace);
    }
}

TEST(EdgeTrace, LinesAreSplitAtEveryBreakAndTheLastKeyWins)
{
    const QMap<QString, QString> expected{{"ip", "1.2.3.4"}, {"colo", "LHR"}, {"h", "a=b"}};
    EXPECT_EQ(parseEdgeTrace("ip=9.9.9.9\nip=1.2.3.4\ncolo=LHR\nh=a=b\nnoequals\n"), expected);
    EXPECT_EQ(parseEdgeTrace("ip=9.9.9.9\r\nip=1.2.3.4\r\ncolo=LHR\r\n\r\nh=a=b"), expected);
    EXPECT_EQ(parseEdgeTrace(QStringLiteral("ip=1.2.3.4\u2028colo=LHR\u0085h=a=b")), expected);
}

TEST_F(VoiceTypingClientTest, ATraceWithoutItsKeysIsLoggedAsUnexpected)
{
    struct Case
    {
        QByteArray body;
        QString error;
    };
    const std::vector<Case> cases{
        {"colo=LHR\n", {}},
        {"  <html>" + QByteArray(300, 'x') + "</html>",
         QStringLiteral("unexpected response: <html>") + QString(248, 'x')},
        {"\xff\xfe", QStringLiteral("non-utf8 response")},
    };
    for (const Case& c : cases) {
        sessionLog = std::make_shared<KeptSessionLog>();
        fake.setTraceBody(c.body);
        runTask(probeEdgeTrace(edgeTraceURL(fake.url().toString()), network, handshakeProbeUserAgent(), sessionLog));
        if (c.error.isEmpty()) {
            ASSERT_TRUE(sessionLog->first("Cloudflare trace").has_value());
            EXPECT_EQ(sessionLog->first("Cloudflare trace")->metadata.value("ip"), QString());
        } else {
            ASSERT_TRUE(sessionLog->first("Cloudflare trace failed").has_value());
            EXPECT_EQ(sessionLog->first("Cloudflare trace failed")->metadata.value("error"), c.error);
        }
    }
}

TEST_F(VoiceTypingClientTest, TheProbesSendNothingToAListenerTheCheckRefuses)
{
    fake.refuseUpgrades(VoiceTypingServiceFake::Refusal{403, {}, "<h1>Forbidden</h1>"});
    fdn::setLoopbackListenerCheck([](const std::vector<QHostAddress>&, quint16) { return false; });
    const auto uninstall = qScopeGuard([] { fdn::setLoopbackListenerCheck({}); });
    const struct
    {
        const char* name;
        std::function<QCoro::Task<void>()> probe;
        QString message;
        QString key;
        QString value;
    } cases[] =
        {
            {"the upgrade repeated",
             [&] { return probeWebSocketUpgrade(fake.url(), network, handshakeProbeUserAgent(), sessionLog); },
             QStringLiteral("STT connect step failed"), QStringLiteral("detail"),
             QStringLiteral("transport: Not sent: the listener is not this user's")},
            {"the trace page",
             [&] {
        return probeEdgeTrace(edgeTraceURL(fake.url().toString()), network, handshakeProbeUserAgent(), sessionLog);
             },
             QStringLiteral("Cloudflare trace failed"), QStringLiteral("error"),
             QStringLiteral("Not sent: the listener is not this user's")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sessionLog = std::make_shared<KeptSessionLog>();
        runTask(c.probe());
        const auto logged = sessionLog->first(c.message);
        ASSERT_TRUE(logged.has_value());
        EXPECT_EQ(logged->metadata.value(c.key), c.value);
    }
    EXPECT_TRUE(fake.plainRequests().empty());
}

} // namespace
} // namespace vorela
