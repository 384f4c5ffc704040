#include "Dictation/EditCapture/Journal/capture_report_poster.h"
#include "Dictation/EditCapture/Journal/capture_storage.h"
#include "Dictation/EditCapture/Journal/tests/outbox_test_support.h"
#include "Foundation/testing/run.h"
#include "OnlineServiceStandIns/capture_report_fake.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela {
namespace {

using Platform::ServiceFakes::CaptureReportFake;
using testing::captureRow;
using testing::idTokenFor;
using testing::RecordingObservability;
using Kind = CapturePostOutcome::Kind;

class CaptureReportPosterTest : public ::testing::Test
{
protected:
    CaptureReportPoster makePoster(std::optional<QUrl> base)
    {
        auto send = [this](fdn::HttpRequest request) { return http->send(std::move(request)); };
        auto provider = [this]() -> QCoro::Task<QString> {
            ++tokenFetches;
            if (signedOut)
                throw std::runtime_error("no user");
            QString current = currentToken;
            co_return current;
        };
        return CaptureReportPoster(send, std::move(base), observability, provider);
    }

    CapturePostOutcome postAs(CaptureReportPoster& poster, const QString& id, const std::optional<QString>& owner)
    {
        return fdn::testing::runTask(poster.post(captureRow(id), owner));
    }

    std::unique_ptr<fdn::HttpClient> http = std::make_unique<fdn::HttpClient>();
    CaptureReportFake service;
    std::shared_ptr<RecordingObservability> observability = std::make_shared<RecordingObservability>();
    QString currentToken = idTokenFor(QStringLiteral("uid-a"));
    bool signedOut = false;
    int tokenFetches = 0;
    const std::optional<QString> ownerA = sha256HexDigest(QStringLiteral("uid-a"));
};

TEST_F(CaptureReportPosterTest, EachStatusKeepsRemovesOrRefusesTheRow)
{
    struct Case
    {
        int status;
        CapturePostOutcome outcome;
    };
    const Case cases[] = {
        {200, CapturePostOutcome::accepted()},
        {201, CapturePostOutcome::accepted()},
        {204, CapturePostOutcome::accepted()},
        {401, CapturePostOutcome::keepQueued()},
        {408, CapturePostOutcome::keepQueued()},
        {425, CapturePostOutcome::keepQueued()},
        {429, CapturePostOutcome::keepQueued()},
        {500, CapturePostOutcome::keepQueued()},
        {503, CapturePostOutcome::keepQueued()},
        {400, CapturePostOutcome::permanentlyRejected(400)},
        {403, CapturePostOutcome::permanentlyRejected(403)},
        {404, CapturePostOutcome::permanentlyRejected(404)},
        {409, CapturePostOutcome::permanentlyRejected(409)},
        {413, CapturePostOutcome::permanentlyRejected(413)},
        {422, CapturePostOutcome::permanentlyRejected(422)},
    };
    auto poster = makePoster(service.baseUrl().resolved(QUrl(QStringLiteral("api/v1/"))));
    for (const Case& c : cases) {
        service.setAnswer({.status = c.status, .garbageBody = true});
        EXPECT_EQ(postAs(poster, QStringLiteral("c%1").arg(c.status), ownerA), c.outcome) << c.status;
    }
    ASSERT_EQ(service.requests().size(), std::size(cases));
    EXPECT_TRUE(observability->events().contains(QStringLiteral("terminal_failure session-c404 404")));
    EXPECT_TRUE(observability->events().contains(QStringLiteral("delivered session-c200")));
}

TEST_F(CaptureReportPosterTest, SendsTheRowWithTheTokenAndWithoutTheOwnerHash)
{
    auto poster = makePoster(service.baseUrl().resolved(QUrl(QStringLiteral("some/folder/"))));
    ASSERT_EQ(postAs(poster, QStringLiteral("cap-1"), ownerA), CapturePostOutcome::accepted());
    ASSERT_EQ(service.requests().size(), 1u);
    const auto request = service.requests()[0];
    EXPECT_EQ(request.path.toStdString(), "/capture-report");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(request.headers.value("authorization"), "Bearer " + currentToken.toUtf8());
    EXPECT_EQ(request.body, encodeCaptureRow(captureRow(QStringLiteral("cap-1"))));
    EXPECT_FALSE(request.body.contains("owner_user_hash"));
    EXPECT_EQ(service.captureIds(), QStringList{"cap-1"});
}

TEST_F(CaptureReportPosterTest, WithoutAUsableBaseNothingIsFetchedOrSent)
{
    const std::optional<QUrl> bases[] = {
        std::nullopt,
        QUrl(QStringLiteral("http://reports.example.com/")), // would carry the token in the clear
        QUrl(QStringLiteral("not a url")),
    };
    for (const auto& base : bases) {
        auto poster = makePoster(base);
        EXPECT_EQ(postAs(poster, QStringLiteral("a"), ownerA), CapturePostOutcome::keepQueued());
    }
    EXPECT_EQ(tokenFetches, 0);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(CaptureReportPosterTest, ARowOfAnotherOrNoAccountIsDeferredAndNoUserKeepsItQueued)
{
    auto poster = makePoster(service.baseUrl());
    EXPECT_EQ(postAs(poster, QStringLiteral("b"), sha256HexDigest(QStringLiteral("uid-b"))),
              CapturePostOutcome::deferredForOwner());
    EXPECT_EQ(postAs(poster, QStringLiteral("n"), std::nullopt), CapturePostOutcome::deferredForOwner());
    signedOut = true;
    EXPECT_EQ(postAs(poster, QStringLiteral("a"), ownerA), CapturePostOutcome::keepQueued());
    signedOut = false;
    currentToken.clear();
    EXPECT_EQ(postAs(poster, QStringLiteral("a"), ownerA), CapturePostOutcome::keepQueued());
    currentToken = QStringLiteral("a.b");
    EXPECT_EQ(postAs(poster, QStringLiteral("a"), ownerA), CapturePostOutcome::keepQueued());
    EXPECT_TRUE(service.requests().empty());
    EXPECT_TRUE(observability->events().contains(QStringLiteral("deferred_user_mismatch session-b")));
}

TEST_F(CaptureReportPosterTest, ATransportFailureKeepsTheRow)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QUrl base(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
    closed.close();
    auto poster = makePoster(base);
    EXPECT_EQ(postAs(poster, QStringLiteral("a"), ownerA), CapturePostOutcome::keepQueued());
    EXPECT_TRUE(observability->events().contains(QStringLiteral("failed_or_retry session-a")));
}

TEST_F(CaptureReportPosterTest, TheStandInCanHangAndAnswersInTurnWhatWasQueued)
{
    service.queueAnswers({{.hang = true}, {.status = 503}});
    fdn::HttpRequest request;
    request.url = service.baseUrl().resolved(QUrl(QStringLiteral("/capture-report")));
    request.method = "POST";
    request.body = R"({"capture_id":"h"})";
    request.timeout = std::chrono::milliseconds(300);
    EXPECT_THROW(fdn::testing::runTask(http->send(request)), fdn::HttpError);
    EXPECT_EQ(fdn::testing::runTask(http->send(request)).status, 503);
    EXPECT_EQ(fdn::testing::runTask(http->send(request)).status, 200);
    EXPECT_EQ(service.captureIds(), (QStringList{"h", "h", "h"}));
}

TEST(JwtSubject, ReadsOnlyANonEmptyTextSubjectOfAThreePartToken)
{
    struct Case
    {
        const char* name;
        QString token;
        std::optional<QString> subject;
    };
    const Case cases[] = {
        {"plain", idTokenFor(QStringLiteral("uid-1")), QStringLiteral("uid-1")},
        // 13 payload bytes: 18 characters, padded with "==" before decoding.
        {"padded", testing::idToken(R"({"sub":"xyz"})"), QStringLiteral("xyz")},
        {"url alphabet", testing::idToken(R"({"sub":"a>?a>?~"})"), QStringLiteral("a>?a>?~")},
        {"two parts", QStringLiteral("a.") + idTokenFor(QStringLiteral("u")).section(QLatin1Char('.'), 1, 1),
         std::nullopt},
        {"four parts", idTokenFor(QStringLiteral("u")) + QStringLiteral(".x"), std::nullopt},
        {"not base64", QStringLiteral("a.!!!!.c"), std::nullopt},
        {"not an object", testing::idToken("[1]"), std::nullopt},
        {"no sub", testing::idToken(R"({"uid":"u"})"), std::nullopt},
        {"sub not text", testing::idToken(R"({"sub":7})"), std::nullopt},
        {"empty sub", testing::idToken(R"({"sub":""})"), std::nullopt},
    };
    ASSERT_EQ(cases[1].token.section(QLatin1Char('.'), 1, 1).size() % 4, 2);
    const QString payload = cases[2].token.section(QLatin1Char('.'), 1, 1);
    ASSERT_TRUE(payload.contains(QLatin1Char('-')) || payload.contains(QLatin1Char('_')));
    for (const Case& c : cases)
        EXPECT_EQ(jwtSubject(c.token), c.subject) << c.name;
}

TEST(CaptureReportBaseUrl, TakesTheOverrideWhenSetAndOnlySafeAddresses)
{
    struct Case
    {
        const char* name;
        std::optional<QString> override;
        QString configured;
        std::optional<QUrl> base;
    };
    const QString configured = QStringLiteral("https://voice.example.com/v1/");
    const Case cases[] = {
        {"configured", std::nullopt, configured, QUrl(configured)},
        {"override", QStringLiteral("http://127.0.0.1:8080/"), configured,
         QUrl(QStringLiteral("http://127.0.0.1:8080/"))},
        {"override that is no URL: no fallback", QStringLiteral("::not a url::"), configured, std::nullopt},
        {"override in the clear", QStringLiteral("http://reports.example.com/"), configured, std::nullopt},
        {"configured in the clear", std::nullopt, QStringLiteral("http://voice.example.com/"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(captureReportBaseUrl(c.override, c.configured), c.base) << c.name;
    EXPECT_EQ(CaptureReportPoster::endpoint(QUrl(configured)),
              QUrl(QStringLiteral("https://voice.example.com/capture-report")));
}

// The outbox over the real poster and the stand-in.
class CaptureReportRoadTest : public CaptureReportPosterTest
{
protected:
    QTemporaryDir dir;
};

TEST_F(CaptureReportRoadTest, AnAccountSwitchMidDrainSendsNoRowUnderTheOtherAccount)
{
    auto poster = std::make_shared<CaptureReportPoster>(makePoster(service.baseUrl()));
    CaptureRowOutbox outbox(dir.filePath(QStringLiteral("outbox.sqlite")), poster, 500, observability);
    for (const char* id : {"a1", "b1", "a2", "b2", "a3"}) {
        const QString owner = id[0] == 'a' ? QStringLiteral("uid-a") : QStringLiteral("uid-b");
        ASSERT_TRUE(outbox.append(captureRow(QString::fromLatin1(id)), owner));
    }
    // a1 is answered late; while it is in flight the user switches to account B.
    service.queueAnswers({{.status = 200, .delay = std::chrono::milliseconds(200)}});
    auto drain = fdn::spawn([&]() -> QCoro::Task<void> { co_await outbox.drainBacklog(std::nullopt, true); });
    ASSERT_TRUE(service.waitForRequests(1));
    currentToken = idTokenFor(QStringLiteral("uid-b"));
    fdn::testing::detail::pumpUntil([&] { return drain.isFinished(); }, {});
    EXPECT_EQ(service.captureIds(), (QStringList{"a1", "b1", "b2"}));
    for (const auto& request : service.requests()) {
        const QString id =
            QJsonDocument::fromJson(request.body).object().value(QStringLiteral("capture_id")).toString();
        const QString uid = id.startsWith(QLatin1Char('a')) ? QStringLiteral("uid-a") : QStringLiteral("uid-b");
        EXPECT_EQ(request.headers.value("authorization"), "Bearer " + idTokenFor(uid).toUtf8()) << id.toStdString();
    }
    auto load = [&] { return outbox.loadEntriesLocked(); };
    QStringList left;
    for (const auto& entry : outbox.ioQueue().sync(load))
        left.append(QString::fromStdString(entry.row.header.captureId));
    EXPECT_EQ(left, (QStringList{"a2", "a3"}));
}

TEST_F(CaptureReportRoadTest, GarbageAndServerErrorsKeepRowsForTheNextDrainOnly)
{
    auto poster = std::make_shared<CaptureReportPoster>(makePoster(service.baseUrl()));
    CaptureRowOutbox outbox(dir.filePath(QStringLiteral("outbox.sqlite")), poster, 500, observability);
    for (const char* id : {"r1", "r2", "r3"})
        ASSERT_TRUE(outbox.append(captureRow(QString::fromLatin1(id)), QStringLiteral("uid-a")));
    service.setAnswer({.status = 502, .garbageBody = true});
    fdn::testing::runTask(outbox.drainBacklog(std::nullopt, true));
    // One try, no loop: the drain stops at the first row.
    EXPECT_EQ(service.captureIds(), QStringList{"r1"});
    service.setAnswer({.status = 200, .garbageBody = true});
    fdn::testing::runTask(outbox.drainBacklog(std::nullopt, false));
    EXPECT_EQ(service.captureIds(), (QStringList{"r1", "r1", "r2", "r3"}));
    auto load = [&] { return outbox.loadEntriesLocked(); };
    EXPECT_TRUE(outbox.ioQueue().sync(load).empty());
}

} // namespace
} // namespace vorela
