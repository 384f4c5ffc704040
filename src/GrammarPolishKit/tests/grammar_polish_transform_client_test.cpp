#include "GrammarPolishKit/grammar_polish_transform_client.h"

#include "Foundation/errors.h"
#include "Foundation/fake_clock.h"
#include "Foundation/bundle.h"
#include "Foundation/testing/run.h"
#include "GrammarPolishKit/grammar_polish_transform_error.h"
#include "OnlineServiceStandIns/transform_service_fake.h"

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QJsonObject>
#include <QTcpServer>

#include <exception>
#include <mutex>
#include <stdexcept>

using namespace std::chrono_literals;

namespace GrammarPolishKit {

void PrintTo(const GrammarPolishTransformError& error, std::ostream* out)
{
    *out << error.what();
}

namespace {

using fdn::testing::runTask;
using Platform::ServiceFakes::TransformServiceFake;
using Client = GrammarPolishTransformClient;
using Error = GrammarPolishTransformError;
using Kind = GrammarPolishTransformError::Kind;

GrammarPolishTransformArguments selection(QString text)
{
    GrammarPolishTransformArguments arguments;
    arguments.text = std::move(text);
    return arguments;
}

class TransformClientTest : public ::testing::Test
{
protected:
    // A fresh client over the stand-in; sleeps are recorded, not waited.
    std::unique_ptr<Client> makeClient(std::optional<QUrl> base = std::nullopt)
    {
        Client::Options options;
        options.baseURL = base.value_or(service.baseUrl());
        options.tokenProvider = [this]() -> QCoro::Task<QString> {
            ++tokenCalls;
            if (tokenFailure)
                std::rethrow_exception(tokenFailure);
            co_return QStringLiteral("id-token-%1").arg(tokenCalls);
        };
        options.maxSelectionUTF16Length = 8000;
        options.exchangeObserver = [this](const GrammarPolishTransformExchange& exchange) {
            exchanges.push_back(exchange);
        };
        options.timeout = timeout;
        options.sleep = [this](double seconds, std::stop_token stop) -> QCoro::Task<void> {
            sleeps.push_back(seconds);
            if (onSleep)
                onSleep();
            if (stop.stop_requested())
                throw fdn::CancellationError();
            co_return;
        };
        return std::make_unique<Client>(std::move(options));
    }

    // The error `transform` ends with; fails the test when it succeeds.
    Error failureOf(Client& client, GrammarPolishTransformArguments arguments, bool allowsRetry = true)
    {
        try {
            runTask(client.transform(std::move(arguments), allowsRetry, {}));
        } catch (const Error& error) {
            return error;
        }
        ADD_FAILURE() << "no failure";
        return Error(Kind::network);
    }

    std::size_t transformRequests() const { return service.requestBodies().size(); }

    TransformServiceFake service;
    int tokenCalls = 0;
    std::exception_ptr tokenFailure;
    std::vector<double> sleeps;
    std::function<void()> onSleep;
    std::vector<GrammarPolishTransformExchange> exchanges;
    std::chrono::milliseconds timeout{5000};
};

TEST_F(TransformClientTest, SendsTheSelectionWithItsHeadersAndBringsBackTheSuggestion)
{
    service.enqueue(
        TransformServiceFake::rewrite(u"  Their going home. \n\n"_qs, u"changed"_qs, u"  Fixed a word  "_qs));
    auto client = makeClient();
    GrammarPolishTransformArguments arguments = selection(u" there going home\n"_qs);
    arguments.mode = GrammarPolishMode::translate;
    arguments.translationLanguage = GrammarPolishTranslationLanguage::englishBritish;
    arguments.contextBefore = u"Dear team,\n"_qs;
    const GrammarPolishSuggestion suggestion = runTask(client->transform(arguments));

    EXPECT_EQ(suggestion.text, u" Their going home.\n"_qs) << "the selection's outer white space, not the service's";
    EXPECT_EQ(suggestion.title, u"Fixed a word"_qs);
    EXPECT_EQ(suggestion.isUnchanged, false);

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, QByteArray("POST"));
    EXPECT_EQ(request.path, u"/transform"_qs);
    EXPECT_EQ(request.headers.value("content-type"), QByteArray("application/json"));
    EXPECT_EQ(request.headers.value("authorization"), QByteArray("Bearer id-token-1"));
    EXPECT_EQ(request.headers.value("x-vorela-client"), QByteArray("mac"));
    EXPECT_FALSE(request.headers.contains("x-vorela-client-version"));

    const QJsonObject body = service.requestBodies()[0];
    EXPECT_EQ(
        body.keys(),
        (QStringList{u"context_before"_qs, u"goal"_qs, u"structured"_qs, u"target_language"_qs, u"transcript"_qs}))
        << "an empty context after is left out";
    EXPECT_EQ(body.value(u"transcript"_qs).toString(), arguments.text);
    EXPECT_EQ(body.value(u"goal"_qs).toString(), u"translate"_qs);
    EXPECT_EQ(body.value(u"target_language"_qs).toString(), u"en-GB"_qs);
    EXPECT_EQ(body.value(u"context_before"_qs).toString(), arguments.contextBefore);

    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].attempt, 1);
    EXPECT_EQ(exchanges[0].status, 200);
    EXPECT_EQ(exchanges[0].requestBody, request.body);
    EXPECT_TRUE(exchanges[0].responseBody.contains("Their going home."));
}

TEST_F(TransformClientTest, VerdictsAndTitles)
{
    const QString longTitle = QString(130, u'\u00E9') + u" end"_qs;
    const struct
    {
        std::optional<QString> verdict;
        std::optional<QString> title;
        std::optional<bool> isUnchanged;
        std::optional<QString> expectedTitle;
    } cases[] = {
        {u"unchanged"_qs, std::nullopt, true, std::nullopt},
        {u"changed"_qs, u"   "_qs, false, std::nullopt},
        {u"Unchanged"_qs, u"\u00E9"_qs, std::nullopt, u"\u00E9"_qs},
        {u"same"_qs, longTitle, std::nullopt, QString(120, u'\u00E9')},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    auto client = makeClient();
    for (const auto& c : cases) {
        service.enqueue(TransformServiceFake::rewrite(u"Text."_qs, c.verdict, c.title));
        const GrammarPolishSuggestion suggestion = runTask(client->transform(selection(u"Text"_qs)));
        EXPECT_EQ(suggestion.isUnchanged, c.isUnchanged) << c.verdict.value_or(u"none"_qs).toStdString();
        EXPECT_EQ(suggestion.title, c.expectedTitle) << c.verdict.value_or(u"none"_qs).toStdString();
    }
    // A title of 130 decomposed characters (a letter and its mark) is cut after 120 characters.
    QString decomposed;
    for (int i = 0; i < 130; ++i)
        decomposed += u"e\u0301"_qs;
    service.enqueue(TransformServiceFake::rewrite(u"Text."_qs, std::nullopt, decomposed));
    EXPECT_EQ(runTask(client->transform(selection(u"Text"_qs))).title->size(), 240);
}

TEST_F(TransformClientTest, InvalidSelectionsFailBeforeAnyTokenOrRequest)
{
    QString emoji;
    for (int i = 0; i < 4000; ++i)
        emoji += u"\U0001F600"_qs;
    QString marks500;
    for (int i = 0; i < 500; ++i)
        marks500 += u"e\u0301"_qs;
    const struct
    {
        QString text;
        std::optional<QString> custom;
        std::optional<QString> message; // none: sent
    } cases[] = {
        {u" \n\t\u3000\r\n"_qs, std::nullopt, u"empty selection"_qs},
        {QString(8001, u'a'), std::nullopt, u"selection exceeds 8000 UTF-16 units"_qs},
        {emoji + u"a"_qs, std::nullopt, u"selection exceeds 8000 UTF-16 units"_qs},
        {QString(8000, u'a'), std::nullopt, std::nullopt},
        {emoji, std::nullopt, std::nullopt},
        {u"text"_qs, marks500 + u"e"_qs, u"instruction exceeds the 500-character limit"_qs},
        {u"text"_qs, QString(501, u'x'), u"instruction exceeds the 500-character limit"_qs},
        {u"text"_qs, marks500, std::nullopt},
        {u"text"_qs, u"  "_qs + QString(500, u'x') + u"  "_qs, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.value_or(u"sent"_qs).toStdString());
        auto client = makeClient();
        tokenCalls = 0;
        const std::size_t before = transformRequests();
        GrammarPolishTransformArguments arguments = selection(c.text);
        arguments.customInstruction = c.custom;
        if (c.message) {
            EXPECT_EQ(failureOf(*client, arguments), Error::invalidInput(*c.message));
            EXPECT_EQ(tokenCalls, 0);
            EXPECT_EQ(transformRequests(), before);
        } else {
            EXPECT_NO_THROW(runTask(client->transform(arguments)));
            EXPECT_EQ(transformRequests(), before + 1);
        }
    }
}

TEST_F(TransformClientTest, ModesAndInstructionsOnTheWire)
{
    const struct
    {
        GrammarPolishMode mode;
        std::optional<QString> custom;
        std::optional<QString> current;
        const char* goal;
        std::optional<QString> instruction;
        bool hasLanguage;
    } cases[] = {
        {GrammarPolishMode::friendly, std::nullopt, std::nullopt, "custom",
         GrammarPolishTransformMapper::kFriendlyInstruction, false},
        {GrammarPolishMode::translate, u" Formal, please "_qs, std::nullopt, "custom", u"Formal, please"_qs, false},
        {GrammarPolishMode::shorten, u"   "_qs, u"  "_qs, "shorten", std::nullopt, false},
        {GrammarPolishMode::translate, std::nullopt, u" Hola. "_qs, "translate", std::nullopt, true},
    };
    auto client = makeClient();
    for (const auto& c : cases) {
        GrammarPolishTransformArguments arguments = selection(u"Hello."_qs);
        arguments.mode = c.mode;
        arguments.translationLanguage = GrammarPolishTranslationLanguage::spanishArgentina;
        arguments.customInstruction = c.custom;
        arguments.currentSuggestion = c.current;
        runTask(client->transform(arguments));
        const QJsonObject body = service.requestBodies().back();
        SCOPED_TRACE(c.goal);
        EXPECT_EQ(body.value(u"goal"_qs).toString().toStdString(), c.goal);
        EXPECT_EQ(body.contains(u"instruction"_qs), c.instruction.has_value());
        EXPECT_EQ(body.value(u"instruction"_qs).toString(), c.instruction.value_or(QString()));
        EXPECT_EQ(body.value(u"target_language"_qs).toString(), c.hasLanguage ? u"es-AR"_qs : QString());
        EXPECT_EQ(body.contains(u"current_suggestion"_qs), c.current == u" Hola. "_qs);
        EXPECT_EQ(body.value(u"current_suggestion"_qs).toString(),
                  body.contains(u"current_suggestion"_qs) ? u"Hola."_qs : QString());
    }
}

TEST_F(TransformClientTest, StatusesDecideFailureRetryAndPause)
{
    const struct
    {
        TransformServiceFake::Answer answer;
        Error expected;
        std::size_t requests;
        std::vector<double> sleeps;
    } cases[] = {
        {TransformServiceFake::status(400), Error(Kind::invalidRequest), 1, {}},
        {TransformServiceFake::status(404), Error(Kind::invalidRequest), 1, {}},
        {TransformServiceFake::status(418), Error(Kind::invalidRequest), 1, {}},
        {TransformServiceFake::status(401), Error(Kind::unauthorized), 1, {}},
        {TransformServiceFake::status(422), Error(Kind::couldNotRewrite), 1, {}},
        {TransformServiceFake::status(503, "5"), Error(Kind::serviceUnavailable), 1, {}},
        {TransformServiceFake::status(501), Error::server(501), 1, {}},
        {TransformServiceFake::status(505), Error::server(505), 1, {}},
        {TransformServiceFake::status(599), Error::server(599), 1, {}},
        {TransformServiceFake::status(408), Error(Kind::network), 2, {0.5}},
        {TransformServiceFake::status(500), Error::server(500), 2, {0.5}},
        {TransformServiceFake::status(502), Error::server(502), 2, {0.5}},
        {TransformServiceFake::status(504), Error::server(504), 2, {0.5}},
        {TransformServiceFake::status(429), Error(Kind::rateLimited), 2, {1.0}},
        {TransformServiceFake::status(429, "120"), Error(Kind::rateLimited), 2, {30.0}},
        {TransformServiceFake::status(429, "Wed, 21 Oct 2026 07:28:00 GMT"), Error(Kind::rateLimited), 2, {1.0}},
        {TransformServiceFake::status(502, "2.5"), Error::server(502), 2, {2.5}},
        // Redirects are never followed.
        {TransformServiceFake::redirect(302), Error(Kind::invalidRequest), 1, {}},
        {TransformServiceFake::redirect(307), Error(Kind::invalidRequest), 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.status);
        service.setFallback(c.answer);
        sleeps.clear();
        auto client = makeClient();
        const std::size_t before = service.requests().size();
        EXPECT_EQ(failureOf(*client, selection(u"text"_qs)), c.expected);
        EXPECT_EQ(service.requests().size() - before, c.requests) << "the redirect target was never asked";
        EXPECT_EQ(sleeps, c.sleeps);
    }
}

TEST_F(TransformClientTest, ARetryFetchesAFreshTokenAndCanSucceed)
{
    service.enqueue(TransformServiceFake::status(502));
    service.enqueue(TransformServiceFake::rewrite(u"Better."_qs));
    auto client = makeClient();
    EXPECT_EQ(runTask(client->transform(selection(u"good"_qs))).text, u"Better."_qs);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].headers.value("authorization"), QByteArray("Bearer id-token-1"));
    EXPECT_EQ(requests[1].headers.value("authorization"), QByteArray("Bearer id-token-2"));
    EXPECT_EQ(requests[0].body, requests[1].body);
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].attempt, 1);
    EXPECT_EQ(exchanges[0].status, 502);
    EXPECT_EQ(exchanges[1].attempt, 2);
}

TEST_F(TransformClientTest, WithoutRetriesEveryFailureIsFinal)
{
    auto client = makeClient();
    for (const int status : {408, 429, 500, 502, 504}) {
        service.setFallback(TransformServiceFake::status(status));
        const std::size_t before = transformRequests();
        failureOf(*client, selection(u"text"_qs), false);
        EXPECT_EQ(transformRequests() - before, 1u) << status;
    }
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(TransformClientTest, BodiesThatAreNotTheAnswerAreNotRetried)
{
    QByteArray huge = R"({"text":")";
    huge += QByteArray(Client::kMaxResponseBytes, 'a');
    huge += R"("})";
    TransformServiceFake::Answer trickledHuge = TransformServiceFake::body(huge);
    trickledHuge.chunkInterval = 1ms;
    trickledHuge.chunkBytes = 256 * 1024;
    const struct
    {
        TransformServiceFake::Answer answer;
        Error expected;
    } cases[] = {
        {TransformServiceFake::body("<html>Bad gateway</html>"), Error(Kind::invalidResponse)},
        {TransformServiceFake::body(R"({"verdict":"changed"})"), Error(Kind::invalidResponse)},
        {TransformServiceFake::body(""), Error(Kind::invalidResponse)},
        {TransformServiceFake::rewrite(u" \n\u00A0 "_qs, u"changed"_qs), Error(Kind::emptyResponse)},
        {TransformServiceFake::body(huge), Error(Kind::invalidResponse)},
        {trickledHuge, Error(Kind::invalidResponse)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer.body.left(40).toStdString());
        service.setFallback(c.answer);
        auto client = makeClient();
        const std::size_t before = transformRequests();
        EXPECT_EQ(failureOf(*client, selection(u"text"_qs)), c.expected);
        EXPECT_EQ(transformRequests() - before, 1u);
    }
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(TransformClientTest, AReplyThatTricklesInIsReadWhole)
{
    TransformServiceFake::Answer slow = TransformServiceFake::rewrite(QString(300, u'x'));
    slow.chunkInterval = 5ms;
    slow.chunkBytes = 16;
    service.enqueue(slow);
    auto client = makeClient();
    EXPECT_EQ(runTask(client->transform(selection(u"y"_qs))).text, QString(300, u'x'));
}

TEST_F(TransformClientTest, AReplyThatNeverEndsTimesOutAndIsTriedAgain)
{
    TransformServiceFake::Answer stalled = TransformServiceFake::rewrite(QString(300, u'x'));
    stalled.chunkInterval = 60s; // the head and one piece, then nothing in time
    service.enqueue(stalled);
    TransformServiceFake::Answer silent;
    silent.hang = true;
    service.enqueue(silent);
    timeout = 200ms;
    auto client = makeClient();
    EXPECT_EQ(failureOf(*client, selection(u"y"_qs)), Error(Kind::timeout));
    EXPECT_EQ(transformRequests(), 2u);
    EXPECT_EQ(sleeps, std::vector<double>{0.5});
    EXPECT_TRUE(exchanges.empty()) << "no response arrived";
}

TEST_F(TransformClientTest, RejectedContextIsDroppedForThisClientForGood)
{
    service.enqueue(TransformServiceFake::status(400));
    auto client = makeClient();
    GrammarPolishTransformArguments arguments = selection(u"text"_qs);
    arguments.contextBefore = u"before "_qs;
    arguments.contextAfter = u" after"_qs;
    runTask(client->transform(arguments));
    auto bodies = service.requestBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_TRUE(bodies[0].contains(u"context_before"_qs) && bodies[0].contains(u"context_after"_qs));
    EXPECT_FALSE(bodies[1].contains(u"context_before"_qs) || bodies[1].contains(u"context_after"_qs));
    QJsonObject withoutContext = bodies[0];
    withoutContext.remove(u"context_before"_qs);
    withoutContext.remove(u"context_after"_qs);
    EXPECT_EQ(bodies[1], withoutContext);
    EXPECT_TRUE(sleeps.empty()) << "the send without context follows at once";
    EXPECT_TRUE(client->contextRejected());

    runTask(client->transform(arguments));
    EXPECT_FALSE(service.requestBodies().back().contains(u"context_before"_qs));
    EXPECT_EQ(transformRequests(), 3u);

    // Another client starts with context again.
    auto other = makeClient();
    runTask(other->transform(arguments));
    EXPECT_TRUE(service.requestBodies().back().contains(u"context_before"_qs));
}

TEST_F(TransformClientTest, TheSendWithoutContextHasItsOwnAttempts)
{
    service.enqueue(TransformServiceFake::status(400));
    service.enqueue(TransformServiceFake::status(502));
    service.enqueue(TransformServiceFake::status(502));
    auto client = makeClient();
    GrammarPolishTransformArguments arguments = selection(u"text"_qs);
    arguments.contextAfter = u"!"_qs;
    EXPECT_EQ(failureOf(*client, arguments), Error::server(502));
    EXPECT_EQ(transformRequests(), 3u);
    EXPECT_EQ(sleeps, std::vector<double>{0.5});

    // A second invalid request ends it.
    service.enqueue(TransformServiceFake::status(400));
    service.enqueue(TransformServiceFake::status(400));
    auto fresh = makeClient();
    EXPECT_EQ(failureOf(*fresh, arguments), Error(Kind::invalidRequest));
    EXPECT_EQ(transformRequests(), 5u);
}

TEST_F(TransformClientTest, TokenFailures)
{
    const auto nested = [] {
        try {
            throw fdn::HttpError(fdn::HttpError::Kind::network, u"refused"_qs);
        } catch (...) {
            try {
                std::throw_with_nested(std::runtime_error("refresh failed"));
            } catch (...) {
                return std::current_exception();
            }
        }
        return std::exception_ptr();
    };
    const struct
    {
        const char* name;
        std::exception_ptr failure;
        Kind expected;
        int tokenCalls;
    } cases[] = {
        {"signed out", std::make_exception_ptr(std::runtime_error("not signed in")), Kind::unauthorized, 1},
        {"network", std::make_exception_ptr(fdn::HttpError(fdn::HttpError::Kind::timedOut, u"slow"_qs)), Kind::network,
         2},
        {"wrapped network", nested(), Kind::network, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tokenFailure = c.failure;
        tokenCalls = 0;
        sleeps.clear();
        auto client = makeClient();
        EXPECT_EQ(failureOf(*client, selection(u"text"_qs)).kind(), c.expected);
        EXPECT_EQ(tokenCalls, c.tokenCalls);
        EXPECT_EQ(sleeps.size(), std::size_t(c.tokenCalls - 1));
    }
    EXPECT_EQ(transformRequests(), 0u);

    tokenFailure = std::make_exception_ptr(fdn::CancellationError());
    auto client = makeClient();
    EXPECT_THROW(runTask(client->transform(selection(u"text"_qs))), fdn::CancellationError);
}

TEST_F(TransformClientTest, CancellingDuringThePauseEndsWithCancellation)
{
    service.setFallback(TransformServiceFake::status(502));
    std::stop_source source;
    onSleep = [&source] { source.request_stop(); };
    auto client = makeClient();
    EXPECT_THROW(runTask(client->transform(selection(u"text"_qs), source.get_token())), fdn::CancellationError);
    EXPECT_EQ(transformRequests(), 1u);

    // The standard pause ends on the stop too.
    std::stop_source pause;
    QCoro::Task<void> waiting = Client::standardSleep()(10.0, pause.get_token());
    pause.request_stop();
    EXPECT_THROW(runTask(std::move(waiting)), fdn::CancellationError);
}

TEST_F(TransformClientTest, TheTokenGoesOnlyToSecureOrLocalAddresses)
{
    auto client = makeClient(QUrl(u"http://rewrite.example/api"_qs));
    EXPECT_EQ(failureOf(*client, selection(u"text"_qs)), Error(Kind::invalidRequest));
    EXPECT_EQ(tokenCalls, 0);

    const struct
    {
        const char* base;
        const char* endpoint;
    } cases[] = {
        {"https://rewrite.example", "https://rewrite.example/transform"},
        {"https://rewrite.example/v1", "https://rewrite.example/v1/transform"},
        {"https://rewrite.example/v1/", "https://rewrite.example/v1/transform"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(makeClient(QUrl(QString::fromLatin1(c.base)))->endpoint().toString().toStdString(), c.endpoint);
}

TEST_F(TransformClientTest, RefusedConnectionsAreNetworkFailuresAfterTwoAttempts)
{
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    auto client = makeClient(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)));
    EXPECT_EQ(failureOf(*client, selection(u"text"_qs)), Error(Kind::network));
    EXPECT_EQ(tokenCalls, 2);
    EXPECT_EQ(sleeps, std::vector<double>{0.5});
}

// Keeps each record's level, message and function.
class RecordingLogHandler final : public fdn::LogHandler
{
public:
    struct Record
    {
        fdn::LogLevel level;
        QString message;
        QString function;
    };
    RecordingLogHandler() : fdn::LogHandler(fdn::LogLevel::trace) {}
    void log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata&, const QString&, const char*,
             const char* function, int) override
    {
        std::lock_guard lock(mutex);
        records.push_back({level, message, QString::fromUtf8(function)});
    }
    std::vector<Record> taken() const
    {
        std::lock_guard lock(mutex);
        return records;
    }

    mutable std::mutex mutex;
    std::vector<Record> records;
};

TEST_F(TransformClientTest, TheApplicationsClientReadsTheBuildKeyAndLogsSizesOnly)
{
    const auto handler = std::make_shared<RecordingLogHandler>();
    fdn::Bundle::setConfigValueForTesting(u"VOICE_TYPING_HTTP_URL"_qs, service.baseUrl().toString());
    // Through the standard pause of half a second, on a fake clock.
    fdn::FakeClock clock;
    const auto client = Client::fromBuildConfiguration(
        []() -> QCoro::Task<QString> { co_return u"app-token"_qs; },
        Client::loggingObserver(fdn::Logger(u"test.GrammarPolish"_qs, handler), "grammarPolishProvider"), clock);
    fdn::Bundle::resetConfigForTesting();
    EXPECT_EQ(client->endpoint(), service.baseUrl().resolved(QUrl(u"transform"_qs)));
    EXPECT_EQ(client->maxSelectionUTF16Length(), 8000);
    EXPECT_EQ(client->timeout(), 30s);

    service.enqueue(TransformServiceFake::status(500));
    service.enqueue(TransformServiceFake::rewrite(u"Secret rewrite"_qs));
    const fdn::UptimeInstant start = clock.uptimeNow();
    EXPECT_EQ(runTask(client->transform(selection(u"secret words"_qs)), clock).text, u"Secret rewrite"_qs);
    EXPECT_EQ(clock.uptimeNow() - start, 500ms);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].headers.value("authorization"), QByteArray("Bearer app-token"));

    const auto records = handler->taken();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message,
              QStringLiteral("transform exchange attempt=1 status=500 requestBytes=%1 responseBytes=%2")
                  .arg(requests[0].body.size())
                  .arg(TransformServiceFake::status(500).body.size()));
    EXPECT_TRUE(records[1].message.startsWith(u"transform exchange attempt=2 status=200 requestBytes="_qs))
        << records[1].message.toStdString();
    for (const auto& record : records) {
        EXPECT_EQ(record.level, fdn::LogLevel::info);
        EXPECT_EQ(record.function, u"grammarPolishProvider"_qs);
        EXPECT_FALSE(record.message.contains(u"ecret"_qs)) << record.message.toStdString();
    }
}

TEST_F(TransformClientTest, TheExchangeLineFollowsTheLoggersLevelAndCountsAnEmptyBodyAsZero)
{
    const struct
    {
        fdn::LogLevel loggerLevel;
        bool logged;
    } cases[] = {{fdn::LogLevel::debug, true}, {fdn::LogLevel::info, true}, {fdn::LogLevel::warning, false}};
    for (const auto& c : cases) {
        const auto handler = std::make_shared<RecordingLogHandler>();
        fdn::Logger logger(u"test.GrammarPolish"_qs, handler);
        logger.setLogLevel(c.loggerLevel);
        const Client::ExchangeObserver observer = Client::loggingObserver(logger, "grammarPolishProvider");
        observer(GrammarPolishTransformExchange{1, QByteArray(512, 'x'), 204, QByteArray()});
        const auto records = handler->taken();
        if (!c.logged) {
            EXPECT_TRUE(records.empty()) << fdn::logLevelName(c.loggerLevel).toStdString();
            continue;
        }
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message, u"transform exchange attempt=1 status=204 requestBytes=512 responseBytes=0"_qs);
    }
}

TEST(GrammarPolishTransformRetryDelay, RetryAfterIsAWholeDecimalNumber)
{
    const struct
    {
        int status;
        const char* retryAfter; // null: no header
        int attempt;
        double expected;
    } cases[] = {
        {429, nullptr, 1, 1.0},
        {502, nullptr, 1, 0.5},
        {502, nullptr, 2, 1.0},
        {429, nullptr, 3, 1.5},
        {429, "120", 1, 30.0},
        {502, "3", 1, 3.0},
        {502, "0.25", 1, 0.25},
        {502, "0", 1, 0.5},
        {502, "-4", 1, 0.5},
        {502, " 5", 1, 0.5},
        {502, "5 ", 1, 0.5},
        {502, "5s", 1, 0.5},
        {429, "inf", 1, 1.0},
        {429, "nan", 1, 1.0},
        {429, "1e400", 1, 1.0},
        {429, "", 1, 1.0},
        {429, "Wed, 21 Oct 2026 07:28:00 GMT", 1, 1.0},
    };
    for (const auto& c : cases) {
        fdn::HttpResponse response;
        response.status = c.status;
        if (c.retryAfter)
            response.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray(c.retryAfter)));
        EXPECT_DOUBLE_EQ(Client::retryDelay(response, c.attempt), c.expected)
            << c.status << " " << (c.retryAfter ? c.retryAfter : "none") << " attempt " << c.attempt;
    }
}

TEST(GrammarPolishTransformStandardSleep, CapsAtThirtySecondsAndSkipsNonsense)
{
    const struct
    {
        double seconds;
        fdn::Duration expected;
    } cases[] = {
        {0.5, 500ms},
        {120, 30s},
        {0, 0s},
        {-3, 0s},
        {std::numeric_limits<double>::quiet_NaN(), 0s},
        {std::numeric_limits<double>::infinity(), 0s},
        {1e-9, 1ns},
    };
    for (const auto& c : cases) {
        fdn::FakeClock clock;
        const fdn::UptimeInstant start = clock.uptimeNow();
        runTask(Client::standardSleep(clock)(c.seconds, {}), clock);
        EXPECT_EQ(clock.uptimeNow() - start, c.expected) << c.seconds;
    }
}

} // namespace
} // namespace GrammarPolishKit
