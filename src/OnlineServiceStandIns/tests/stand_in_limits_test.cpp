// What bounds the long-running stand-ins: request heads and bodies, idle and slow peers, the
// peers served at once, repeated wrong passwords, the length of an e-mail, the refresh tokens
// kept, and the cost of a password digest.

#include "OnlineServiceStandIns/identity_service_fake.h"
#include "OnlineServiceStandIns/request_bounds.h"
#include "OnlineServiceStandIns/transcript_diff_service_fake.h"
#include "OnlineServiceStandIns/voice_typing_service_fake.h"

#include "Foundation/testing/wait_until.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPasswordDigestor>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace Platform::ServiceFakes {
namespace {

using fdn::testing::waitUntil;

TEST(RequestBounds, FollowsRequestsAsTheirBytesArriveAndStopsTheOversizedOnes)
{
    using Verdict = RequestBounds::Verdict;
    const RequestBounds::Limits limits{64, 10};
    const QByteArray small = "POST /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc";
    const struct
    {
        const char* name;
        QByteArray bytes;
        Verdict verdict;
        int complete;
    } cases[] = {
        {"one request", small, Verdict::fine, 1},
        {"two in a row", small + small, Verdict::fine, 2},
        {"a request without a body", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", Verdict::fine, 1},
        {"half a body", "POST /a HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc", Verdict::fine, 0},
        {"a body over the bound, told before it arrives", "POST /a HTTP/1.1\r\nContent-Length: 11\r\n\r\n",
         Verdict::bodyTooLarge, 0},
        {"a head over the bound", "GET /" + QByteArray(80, 'x'), Verdict::headTooLarge, 0},
        {"a head over the bound with its end", "GET /" + QByteArray(70, 'x') + " HTTP/1.1\r\n\r\n",
         Verdict::headTooLarge, 0},
        {"a chunked body past the bound",
         "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
         "b\r\n0123456789a\r\n",
         Verdict::bodyTooLarge, 0},
        {"two different lengths", "POST /a HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
         Verdict::malformed, 0},
        {"a length that is no number", "POST /a HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Verdict::malformed, 0},
        {"a header line without a name", "GET / HTTP/1.1\r\nno colon\r\n\r\n", Verdict::malformed, 0},
    };
    for (const auto& c : cases) {
        // Whole, and a byte at a time.
        for (const bool byBytes : {false, true}) {
            RequestBounds bounds(limits);
            Verdict verdict = Verdict::fine;
            if (byBytes) {
                for (const char byte : c.bytes)
                    verdict = bounds.take(QByteArrayView(&byte, 1));
            } else {
                verdict = bounds.take(c.bytes);
            }
            EXPECT_EQ(verdict, c.verdict) << c.name << (byBytes ? " (bytewise)" : "");
            EXPECT_EQ(bounds.completeRequests(), c.complete) << c.name << (byBytes ? " (bytewise)" : "");
        }
    }
    RequestBounds between(limits);
    between.take(small);
    EXPECT_FALSE(between.isWithinRequest());
    between.take("GET");
    EXPECT_TRUE(between.isWithinRequest());
}

struct RawExchange
{
    QByteArray answer;
    bool closedByPeer = false;
};

// Writes `bytes` to 127.0.0.1:`port` and reads until the peer closes, or (`untilAnswered`) an
// answer's head has come, or `timeout` passes.
RawExchange exchange(quint16 port, const QByteArray& bytes, std::chrono::milliseconds timeout = 10s,
                     bool untilAnswered = false)
{
    QTcpSocket socket;
    RawExchange result;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { result.answer += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { result.closedByPeer = true; });
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5s))
        return result;
    // Written in pieces as a client would, so a refusal may come before all is sent.
    for (qsizetype at = 0; at < bytes.size() && socket.state() == QAbstractSocket::ConnectedState; at += 64 * 1024) {
        socket.write(bytes.mid(at, 64 * 1024));
        waitUntil([&] { return socket.bytesToWrite() == 0 || socket.state() != QAbstractSocket::ConnectedState; }, 5s);
    }
    waitUntil([&] { return result.closedByPeer || (untilAnswered && result.answer.contains("\r\n\r\n")); }, timeout);
    // Our own close, as the socket goes, is not the peer's.
    socket.disconnect();
    return result;
}

// Writes `start`, then a byte of `trickled` after another every 50 ms, until the peer closes the
// connection or `within` passes; true when the peer closed it.
bool closedWhileTrickling(quint16 port, const QByteArray& start, const QByteArray& trickled,
                          std::chrono::milliseconds within)
{
    QTcpSocket socket;
    bool closed = false;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, [&] { closed = true; });
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 5s))
        return false;
    socket.write(start);
    qsizetype sent = 0;
    QTimer drip;
    QObject::connect(&drip, &QTimer::timeout, [&] {
        if (socket.state() == QAbstractSocket::ConnectedState)
            socket.write(trickled.mid(sent++ % trickled.size(), 1));
    });
    drip.start(50);
    waitUntil([&] { return closed; }, within);
    socket.disconnect();
    return closed;
}

// Raw connections to one port, each sent its bytes, each noting whether the peer closed it and
// what it answered.
class RawPeers
{
public:
    RawPeers(quint16 port, int count, const QByteArray& bytes)
    {
        for (int i = 0; i < count; ++i) {
            auto peer = std::make_unique<Peer>();
            Peer* raw = peer.get();
            QObject::connect(&raw->socket, &QTcpSocket::readyRead, [raw] { raw->answer += raw->socket.readAll(); });
            QObject::connect(&raw->socket, &QTcpSocket::disconnected, [raw] { raw->closed = true; });
            QObject::connect(&raw->socket, &QTcpSocket::connected, [raw, bytes] { raw->socket.write(bytes); });
            raw->socket.connectToHost(QHostAddress::LocalHost, port);
            m_peers.push_back(std::move(peer));
        }
    }
    ~RawPeers()
    {
        for (auto& peer : m_peers)
            peer->socket.disconnect();
    }

    int closedCount() const
    {
        return int(std::count_if(m_peers.begin(), m_peers.end(), [](const auto& peer) { return peer->closed; }));
    }
    int answeredCount() const
    {
        return int(std::count_if(m_peers.begin(), m_peers.end(),
                                 [](const auto& peer) { return peer->answer.contains("\r\n\r\n"); }));
    }
    // Each has sent its bytes, or was closed.
    bool allSent() const
    {
        return std::all_of(m_peers.begin(), m_peers.end(), [](const auto& peer) {
            return peer->closed
                || (peer->socket.state() == QAbstractSocket::ConnectedState && peer->socket.bytesToWrite() == 0);
        });
    }
    QByteArray answer(std::size_t i) const { return m_peers[i]->answer; }

private:
    struct Peer
    {
        QTcpSocket socket;
        QByteArray answer;
        bool closed = false;
    };
    std::vector<std::unique_ptr<Peer>> m_peers;
};

QByteArray rawPost(const QByteArray& path, const QJsonObject& body)
{
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(json.size()) + "\r\n\r\n" + json;
}

struct Answer
{
    int status = 0;
    QJsonObject body;
};

Answer post(const QUrl& url, const QByteArray& contentType, const QByteArray& body)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply* reply = network.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                  QJsonDocument::fromJson(reply->readAll()).object()};
    delete reply;
    return answer;
}

class IdentityLimitsTest : public ::testing::Test
{
protected:
    Answer call(const char* method, const QJsonObject& body)
    {
        return post(QUrl(identity.baseUrl().toString() + QStringLiteral("v1/") + QLatin1String(method)),
                    "application/json", QJsonDocument(body).toJson(QJsonDocument::Compact));
    }
    Answer signIn(const QString& email, const QString& password)
    {
        return call("accounts:signInWithPassword",
                    {{QStringLiteral("email"), email},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("returnSecureToken"), true}});
    }
    Answer refresh(const QString& token)
    {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
        form.addQueryItem(QStringLiteral("refresh_token"), token);
        return post(QUrl(identity.baseUrl().toString() + QStringLiteral("v1/token")),
                    "application/x-www-form-urlencoded", form.toString(QUrl::FullyEncoded).toUtf8());
    }
    static QString message(const Answer& answer)
    {
        return answer.body.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
    }

    QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    IdentityServiceFake identity;
};

TEST_F(IdentityLimitsTest, AnOversizedBodyOrHeadIsRefusedBeforeItIsKept)
{
    const quint16 port = identity.baseUrl().port();
    const RawExchange body = exchange(port,
                                      "POST /v1/accounts:signUp HTTP/1.1\r\nHost: x\r\nContent-Length: 67108864\r\n"
                                      "\r\n"
                                          + QByteArray(2 * 1024 * 1024, 'a'));
    EXPECT_TRUE(body.answer.startsWith("HTTP/1.1 413")) << body.answer.left(80).toStdString();
    EXPECT_TRUE(body.closedByPeer);
    const RawExchange head = exchange(port,
                                      "POST /v1/accounts:signUp HTTP/1.1\r\nX-Filler: " + QByteArray(32 * 1024, 'h'));
    EXPECT_TRUE(head.answer.startsWith("HTTP/1.1 431")) << head.answer.left(80).toStdString();
    EXPECT_TRUE(head.closedByPeer);
    // Peers that have gone leave room for more than the most served at once.
    for (int i = 0; i < 70; ++i)
        ASSERT_TRUE(
            exchange(port, "GET /v1/none HTTP/1.1\r\nHost: x\r\n\r\n", 10s, true).answer.startsWith("HTTP/1.1 "))
            << i;
    // What fits is served as before.
    identity.addUser(QStringLiteral("a@example.com"), QStringLiteral("secret-enough"));
    EXPECT_EQ(signIn(QStringLiteral("a@example.com"), QStringLiteral("secret-enough")).status, 200);
}

TEST_F(IdentityLimitsTest, APeerThatGoesQuietMidRequestIsCutOff)
{
    identity.setIdleTimeout(200ms);
    const RawExchange quiet = exchange(identity.baseUrl().port(), "POST /v1/token HTTP/1.1\r\nContent-Len", 3s);
    EXPECT_TRUE(quiet.closedByPeer);
    EXPECT_TRUE(quiet.answer.isEmpty());
}

TEST_F(IdentityLimitsTest, ARequestTrickledInIsCutOffAtItsDeadline)
{
    identity.setIdleTimeout(300ms);
    const struct
    {
        const char* name;
        QByteArray start;
        QByteArray trickled;
    } cases[] = {
        {"its head", "POST /v1/token HTTP/1.1\r\nX-Slow: ", "a"},
        {"its body", "POST /v1/token HTTP/1.1\r\nContent-Length: 100000\r\n\r\n", "a"},
        {"blank lines after an answered request", "GET /v1/none HTTP/1.1\r\nHost: x\r\n\r\n", "\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(closedWhileTrickling(identity.baseUrl().port(), c.start, c.trickled, 4s)) << c.name;
}

TEST_F(IdentityLimitsTest, SlowPeersBeyondThoseServedAtOnceKeepNoClientOut)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"requests never finished", "POST /v1/token HTTP/1.1\r\nX-Slow: a"},
        {"quiet after their answers", "GET /v1/none HTTP/1.1\r\nHost: x\r\n\r\n"},
    };
    identity.addUser(QStringLiteral("a@example.com"), QStringLiteral("secret-enough"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeers slow(identity.baseUrl().port(), 70, c.bytes);
        ASSERT_TRUE(waitUntil([&] { return slow.allSent(); }, 10s));
        // The peers that have waited longest make room, the newcomers keep theirs.
        EXPECT_TRUE(waitUntil([&] { return slow.closedCount() >= 6; }, 10s)) << slow.closedCount();
        EXPECT_EQ(signIn(QStringLiteral("a@example.com"), QStringLiteral("secret-enough")).status, 200);
        EXPECT_GE(slow.closedCount(), 7);
        EXPECT_LE(slow.closedCount(), 10);
    }
}

TEST(StandInPeers, ARequestBeingAnsweredKeepsItsPlace)
{
    TranscriptDiffServiceFake hanging;
    hanging.setMode(TranscriptDiffServiceFake::Mode::hang);
    const quint16 port = hanging.baseUrl().port();
    RawPeers owed(port, 64, rawPost("/analyze-transcript-diff", {{QStringLiteral("capture_id"), QStringLiteral("c")}}));
    ASSERT_TRUE(hanging.waitForRequests(64, 10s));
    // No answer is dropped for a newcomer: the newcomer is turned away.
    RawPeers newcomer(port, 1, "GET /none HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(waitUntil([&] { return newcomer.closedCount() == 1; }, 5s));
    EXPECT_TRUE(newcomer.answer(0).isEmpty());
    EXPECT_EQ(owed.closedCount(), 0);
}

TEST_F(IdentityLimitsTest, SignUpsSideBySideKeepNoSignInWaiting)
{
    identity.addUser(QStringLiteral("a@example.com"), QStringLiteral("secret-enough"));
    const quint16 port = identity.baseUrl().port();
    std::vector<std::unique_ptr<RawPeers>> signUps;
    for (int i = 0; i < 16; ++i) {
        // The last one repeats the first one's address.
        const QString email = QStringLiteral("new-%1@example.com").arg(i == 15 ? 0 : i);
        signUps.push_back(
            std::make_unique<RawPeers>(port, 1,
                                       rawPost("/v1/accounts:signUp",
                                               {{QStringLiteral("email"), email},
                                                {QStringLiteral("password"), QStringLiteral("secret-enough")}})));
    }
    ASSERT_TRUE(identity.waitForRequests(16, 10s));
    RawPeers signIn(port, 1,
                    rawPost("/v1/accounts:signInWithPassword",
                            {{QStringLiteral("email"), QStringLiteral("a@example.com")},
                             {QStringLiteral("password"), QStringLiteral("secret-enough")}}));
    ASSERT_TRUE(waitUntil([&] { return signIn.answeredCount() == 1; }, 20s));
    EXPECT_TRUE(signIn.answer(0).startsWith("HTTP/1.1 200")) << signIn.answer(0).left(80).toStdString();
    const auto answered = [&] {
        return std::count_if(signUps.begin(), signUps.end(), [](const auto& p) { return p->answeredCount() == 1; });
    };
    // Answered while sign-ups received before it were still being worked out.
    EXPECT_LT(answered(), 16);
    ASSERT_TRUE(waitUntil([&] { return answered() == 16; }, 60s));
    int made = 0;
    for (const auto& p : signUps)
        made += p->answer(0).startsWith("HTTP/1.1 200") ? 1 : 0;
    EXPECT_EQ(made, 15);
    EXPECT_TRUE(signUps.back()->answer(0).contains("EMAIL_EXISTS")
                || signUps.front()->answer(0).contains("EMAIL_EXISTS"));
}

TEST_F(IdentityLimitsTest, RepeatedWrongPasswordsMakeTheNextTryOfThatAccountWait)
{
    identity.setClock([this] { return now; });
    identity.addUser(QStringLiteral("a@example.com"), QStringLiteral("right-password"));
    identity.addUser(QStringLiteral("b@example.com"), QStringLiteral("right-password"));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(message(signIn(QStringLiteral("a@example.com"), QStringLiteral("wrong"))),
                  QStringLiteral("INVALID_PASSWORD"))
            << i;
    // Even the right password waits now, and the answer says so.
    const Answer waiting = signIn(QStringLiteral("A@example.com"), QStringLiteral("right-password"));
    EXPECT_EQ(waiting.status, 400);
    EXPECT_TRUE(message(waiting).startsWith(QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER")))
        << message(waiting).toStdString();
    // Another account is not held up.
    EXPECT_EQ(signIn(QStringLiteral("b@example.com"), QStringLiteral("right-password")).status, 200);
    // Each further failure doubles the wait.
    now = now.addSecs(1);
    EXPECT_EQ(message(signIn(QStringLiteral("a@example.com"), QStringLiteral("wrong"))),
              QStringLiteral("INVALID_PASSWORD"));
    now = now.addSecs(1);
    EXPECT_TRUE(message(signIn(QStringLiteral("a@example.com"), QStringLiteral("right-password")))
                    .startsWith(QStringLiteral("TOO_MANY_ATTEMPTS_TRY_LATER")));
    now = now.addSecs(1);
    EXPECT_EQ(signIn(QStringLiteral("a@example.com"), QStringLiteral("right-password")).status, 200);
    // A success forgives what came before.
    EXPECT_EQ(message(signIn(QStringLiteral("a@example.com"), QStringLiteral("wrong"))),
              QStringLiteral("INVALID_PASSWORD"));
    EXPECT_EQ(signIn(QStringLiteral("a@example.com"), QStringLiteral("right-password")).status, 200);
}

TEST_F(IdentityLimitsTest, AnEmailLongerThanAnyMailboxIsRefused)
{
    const QString longEmail = QString(300, QLatin1Char('a')) + QStringLiteral("@example.com");
    const Answer created = call(
        "accounts:signUp",
        {{QStringLiteral("email"), longEmail}, {QStringLiteral("password"), QStringLiteral("secret-enough")}});
    EXPECT_EQ(message(created), QStringLiteral("INVALID_EMAIL"));
    EXPECT_EQ(message(signIn(longEmail, QStringLiteral("secret-enough"))), QStringLiteral("INVALID_EMAIL"));
    const QString fits = QString(200, QLatin1Char('a')) + QStringLiteral("@example.com");
    EXPECT_EQ(call("accounts:signUp",
                   {{QStringLiteral("email"), fits}, {QStringLiteral("password"), QStringLiteral("secret-enough")}})
                  .status,
              200);
}

TEST_F(IdentityLimitsTest, EachAccountKeepsOnlyItsNewestRefreshTokens)
{
    QStringList issued;
    for (int i = 0; i < 30; ++i) {
        const Answer answer = call("accounts:signInWithCustomToken",
                                   {{QStringLiteral("token"), identity.createCustomToken(QStringLiteral("user-x"))}});
        ASSERT_EQ(answer.status, 200);
        issued << answer.body.value(QStringLiteral("refreshToken")).toString();
    }
    call("accounts:signInWithCustomToken",
         {{QStringLiteral("token"), identity.createCustomToken(QStringLiteral("user-y"))}});
    EXPECT_EQ(identity.keptRefreshTokenCount(), 11);
    EXPECT_EQ(refresh(issued.last()).status, 200);
    EXPECT_EQ(refresh(issued[20]).status, 200);
    EXPECT_EQ(message(refresh(issued[19])), QStringLiteral("INVALID_REFRESH_TOKEN"));
    EXPECT_EQ(message(refresh(issued.first())), QStringLiteral("INVALID_REFRESH_TOKEN"));
}

TEST_F(IdentityLimitsTest, AnOlderDigestStillSignsInAndIsRedoneWithTodaysIterations)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray salt = "0123456789abcdef";
    const QByteArray oldDigest = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, "old-password", salt,
                                                                    20000, 32);
    const QJsonObject kept{
        {QStringLiteral("nextUid"), 2},
        {QStringLiteral("accounts"),
         QJsonArray{QJsonObject{{QStringLiteral("uid"), QStringLiteral("user-1")},
                                {QStringLiteral("email"), QStringLiteral("old@example.com")},
                                {QStringLiteral("displayName"), QString()},
                                {QStringLiteral("disabled"), false},
                                {QStringLiteral("passwordSalt"), QString::fromLatin1(salt.toBase64())},
                                {QStringLiteral("passwordDigest"), QString::fromLatin1(oldDigest.toBase64())},
                                {QStringLiteral("passwordIterations"), 20000}}}}};
    const QString accountsPath = QDir(folder.path()).filePath(QStringLiteral("accounts.json"));
    {
        QFile file(accountsPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(kept).toJson());
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    QString error;
    ASSERT_TRUE(identity.keepIn(folder.path(), &error)) << error.toStdString();
    const auto storedAccount = [&] {
        QFile file(accountsPath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll())
            .object()
            .value(QStringLiteral("accounts"))
            .toArray()
            .at(0)
            .toObject();
    };
    EXPECT_EQ(message(signIn(QStringLiteral("old@example.com"), QStringLiteral("wrong"))),
              QStringLiteral("INVALID_PASSWORD"));
    EXPECT_EQ(storedAccount().value(QStringLiteral("passwordIterations")).toInt(), 20000);

    EXPECT_EQ(signIn(QStringLiteral("old@example.com"), QStringLiteral("old-password")).status, 200);
    const QJsonObject redone = storedAccount();
    EXPECT_GE(redone.value(QStringLiteral("passwordIterations")).toInt(), 600000);
    const QByteArray newSalt = QByteArray::fromBase64(
        redone.value(QStringLiteral("passwordSalt")).toString().toLatin1());
    EXPECT_EQ(QByteArray::fromBase64(redone.value(QStringLiteral("passwordDigest")).toString().toLatin1()),
              QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, "old-password", newSalt,
                                                 redone.value(QStringLiteral("passwordIterations")).toInt(), 32));
    EXPECT_EQ(signIn(QStringLiteral("old@example.com"), QStringLiteral("old-password")).status, 200);
    EXPECT_EQ(message(signIn(QStringLiteral("old@example.com"), QStringLiteral("wrong"))),
              QStringLiteral("INVALID_PASSWORD"));
}

TEST(VoiceTypingLimits, AnOversizedOrUnfinishedHeadIsLetGo)
{
    VoiceTypingServiceFake voiceTyping([](const QString&) { return true; });
    const quint16 port = voiceTyping.url().port();
    const RawExchange oversized = exchange(port,
                                           "GET /v1/voice-typing HTTP/1.1\r\nX-Filler: " + QByteArray(64 * 1024, 'h'));
    EXPECT_TRUE(oversized.answer.startsWith("HTTP/1.1 431")) << oversized.answer.left(80).toStdString();
    EXPECT_TRUE(oversized.closedByPeer);

    voiceTyping.setHeadLimits(16 * 1024, 200ms);
    const RawExchange quiet = exchange(port, "GET /v1/voice-typing HTTP/1.1\r\nUpgr", 3s);
    EXPECT_TRUE(quiet.closedByPeer);
    EXPECT_TRUE(closedWhileTrickling(port, "GET /v1/voice-typing HTTP/1.1\r\nX-Slow: ", "a", 3s));
    // Nor does an upgraded session wait for its token for ever.
    QWebSocket silent;
    bool silentClosed = false;
    QObject::connect(&silent, &QWebSocket::disconnected, [&] { silentClosed = true; });
    silent.open(voiceTyping.url());
    EXPECT_TRUE(waitUntil([&] { return silentClosed; }, 3s));
    EXPECT_EQ(silent.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    // A whole plain request is still answered.
    const RawExchange trace = exchange(port, "GET /cdn-cgi/trace HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(trace.answer.startsWith("HTTP/1.1 200")) << trace.answer.left(80).toStdString();
}

} // namespace
} // namespace Platform::ServiceFakes
