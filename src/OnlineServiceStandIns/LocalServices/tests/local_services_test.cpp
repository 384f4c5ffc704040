// vorela-local-services: which stand-ins a configuration starts, and the program itself on free
// ports of 127.0.0.1: an account and its session kept from one run to the next in private files,
// a taken port, the stop on SIGTERM, tokens of the identity stand-in only, and a quiet dictation
// heard while it is said from the first session on.

#include "OnlineServiceStandIns/LocalServices/local_services.h"
#include "OnlineServiceStandIns/feature_flags_fake.h"
#include "OnlineServiceStandIns/speech_service_fake.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Platform::ServiceFakes::LocalServices;

ConfigLookup lookupIn(const std::map<QString, QString>& values)
{
    return [values](const QString& key) -> std::optional<QString> {
        const auto it = values.find(key);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    };
}

std::map<QString, QString> loopbackConfig(quint16 identity, quint16 speech, quint16 voiceTyping, quint16 webSignIn,
                                          quint16 authService, quint16 google)
{
    const auto http = [](quint16 port, const char* path = "/") {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path));
    };
    return {{QStringLiteral("IDENTITY_TOOLKIT_URL"), http(identity)},
            {QStringLiteral("IDENTITY_SECURE_TOKEN_URL"), http(identity)},
            {QStringLiteral("AUDIO_API_BASE_URL"), http(speech)},
            {QStringLiteral("VOICE_TYPING_WS_URL"), QStringLiteral("ws://127.0.0.1:%1/voice-typing").arg(voiceTyping)},
            {QStringLiteral("VOICE_TYPING_HTTP_URL"), http(voiceTyping)},
            {QStringLiteral("WEB_SIGN_IN_HOST_URL"), http(webSignIn, "")},
            {QStringLiteral("AUTH_SERVICE_HOST_URL"), http(authService, "")},
            {QStringLiteral("GOOGLE_OAUTH_AUTHORIZATION_URL"), http(google, "/o/oauth2/v2/auth")},
            {QStringLiteral("GOOGLE_OAUTH_TOKEN_URL"), http(google, "/token")},
            {QStringLiteral("IDENTITY_PROJECT_ID"), QStringLiteral("vorela-local")}};
}

std::set<StandIn> startedBy(const std::vector<StandInPlan>& plans)
{
    std::set<StandIn> started;
    for (const StandInPlan& plan : plans) {
        if (plan.starts)
            started.insert(plan.standIn);
    }
    return started;
}

const StandInPlan& planOf(const std::vector<StandInPlan>& plans, StandIn standIn)
{
    return *std::find_if(plans.begin(), plans.end(), [&](const StandInPlan& plan) { return plan.standIn == standIn; });
}

TEST(LocalServicesPlan, StartsOnlyTheStandInsWhoseAddressesAreAllOnLoopback)
{
    const std::set<StandIn> all{StandIn::identity, StandIn::speech, StandIn::voiceTyping, StandIn::webSignIn,
                                StandIn::googleOAuth};
    struct Case
    {
        const char* name;
        std::map<QString, QString> changes;
        std::set<StandIn> started;
        // A stand-in that does not start and what its reason says.
        std::optional<StandIn> refused;
        QString reason;
    };
    std::map<QString, QString> real;
    for (const StandIn standIn : all) {
        for (const QString& key : addressKeysOf(standIn))
            real[key] = key == QLatin1String("VOICE_TYPING_WS_URL")
                ? QStringLiteral("wss://voice.vorela.com/voice-typing")
                : QStringLiteral("https://api.vorela.com/") + key;
    }
    const std::vector<Case> cases{
        {"all loopback", {}, all, std::nullopt, {}},
        {"all real",
         real,
         {},
         StandIn::speech,
         QStringLiteral("AUDIO_API_BASE_URL names a real service (api.vorela.com)")},
        {"mixed: speech real",
         {{QStringLiteral("AUDIO_API_BASE_URL"), QStringLiteral("https://audio.vorela.com/")}},
         {StandIn::identity, StandIn::voiceTyping, StandIn::webSignIn, StandIn::googleOAuth},
         StandIn::speech,
         QStringLiteral("real service")},
        {"mixed: one of two identity addresses real",
         {{QStringLiteral("IDENTITY_SECURE_TOKEN_URL"), QStringLiteral("https://securetoken.googleapis.com/")}},
         {},
         StandIn::voiceTyping,
         QStringLiteral("identity stand-in's tokens")},
        {"localhost",
         {{QStringLiteral("GOOGLE_OAUTH_TOKEN_URL"), QStringLiteral("http://localhost:7012/token")}},
         {StandIn::identity, StandIn::speech, StandIn::voiceTyping, StandIn::webSignIn},
         StandIn::googleOAuth,
         QStringLiteral("GOOGLE_OAUTH_TOKEN_URL names localhost: stand-ins listen on 127.0.0.1 only")},
        {"0.0.0.0",
         {{QStringLiteral("AUDIO_API_BASE_URL"), QStringLiteral("http://0.0.0.0:7002/")}},
         {StandIn::identity, StandIn::voiceTyping, StandIn::webSignIn, StandIn::googleOAuth},
         StandIn::speech,
         QStringLiteral("AUDIO_API_BASE_URL names 0.0.0.0: stand-ins listen on 127.0.0.1 only")},
        {"no port",
         {{QStringLiteral("WEB_SIGN_IN_HOST_URL"), QStringLiteral("http://127.0.0.1")}},
         {StandIn::identity, StandIn::speech, StandIn::voiceTyping, StandIn::googleOAuth},
         StandIn::webSignIn,
         QStringLiteral("WEB_SIGN_IN_HOST_URL names no port")},
        {"https on loopback",
         {{QStringLiteral("AUDIO_API_BASE_URL"), QStringLiteral("https://127.0.0.1:7002/")}},
         {StandIn::identity, StandIn::voiceTyping, StandIn::webSignIn, StandIn::googleOAuth},
         StandIn::speech,
         QStringLiteral("AUDIO_API_BASE_URL is https, not http")},
        {"voice typing on two ports",
         {{QStringLiteral("VOICE_TYPING_HTTP_URL"), QStringLiteral("http://127.0.0.1:7009/")}},
         {StandIn::identity, StandIn::speech, StandIn::webSignIn, StandIn::googleOAuth},
         StandIn::voiceTyping,
         QStringLiteral("different ports")},
        {"not set",
         {{QStringLiteral("AUDIO_API_BASE_URL"), QString()}},
         {StandIn::identity, StandIn::voiceTyping, StandIn::webSignIn, StandIn::googleOAuth},
         StandIn::speech,
         QStringLiteral("AUDIO_API_BASE_URL is not set")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto values = loopbackConfig(7001, 7002, 7003, 7004, 7005, 7006);
        for (const auto& [key, value] : c.changes)
            values[key] = value;
        const std::vector<StandInPlan> plans = planStandIns(lookupIn(values));
        EXPECT_EQ(startedBy(plans), c.started);
        for (const StandInPlan& plan : plans)
            EXPECT_EQ(plan.starts, plan.reason.isEmpty()) << nameOf(plan.standIn).toStdString();
        if (c.refused) {
            EXPECT_TRUE(planOf(plans, *c.refused).reason.contains(c.reason))
                << planOf(plans, *c.refused).reason.toStdString();
        }
    }
}

TEST(LocalServicesPlan, ListensOnExactlyTheConfiguredPorts)
{
    const auto plans = planStandIns(lookupIn(loopbackConfig(7001, 7002, 7003, 7004, 7005, 7004)));
    EXPECT_EQ(planOf(plans, StandIn::identity).ports, (Platform::ServiceFakes::LoopbackPorts{7001}));
    EXPECT_EQ(planOf(plans, StandIn::voiceTyping).ports, (Platform::ServiceFakes::LoopbackPorts{7003}));
    EXPECT_EQ(planOf(plans, StandIn::webSignIn).ports, (Platform::ServiceFakes::LoopbackPorts{7004, 7005}));
    EXPECT_EQ(planOf(plans, StandIn::googleOAuth).ports, (Platform::ServiceFakes::LoopbackPorts{7004}));
}

// A fresh clone works with no account anywhere: the checked-in configuration starts them all.
TEST(LocalServicesPlan, TheCheckedInConfigurationStartsEveryStandIn)
{
    QFile file(QStringLiteral(VORELA_SOURCE_DIR "/config/build-config.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();
    const auto plans = planStandIns([config](const QString& key) -> std::optional<QString> {
        if (!config.contains(key))
            return std::nullopt;
        return config.value(key).toString();
    });
    for (const StandInPlan& plan : plans)
        EXPECT_TRUE(plan.starts) << nameOf(plan.standIn).toStdString() << ": " << plan.reason.toStdString();
}

unsigned modeOf(const QString& path)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return 0;
    return status.st_mode & 07777;
}

// The first port of the kernel's ephemeral range, where it picks the ports of outgoing
// connections and of listeners on port 0.
int ephemeralPortsStart()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    const int first = range.open(QIODevice::ReadOnly) ? range.readAll().simplified().split(' ').value(0).toInt() : 0;
    return first > 21000 ? first : 32768;
}

// Ports of 127.0.0.1 for the program, each held by this test until it ends. A port the kernel
// once handed out free can be any process's next outgoing connection or free-port listener
// before the program binds it; these come from below the ephemeral range (and above the build
// configuration's fixed ports), and a lock file per port keeps tests running at once apart.
class PortReservations
{
public:
    PortReservations() = default;
    PortReservations(const PortReservations&) = delete;
    PortReservations& operator=(const PortReservations&) = delete;
    ~PortReservations()
    {
        for (const auto& [path, lock] : m_locks)
            release(path, lock);
    }

    quint16 reserve()
    {
        const int end = ephemeralPortsStart();
        // Not in TMPDIR: each test program has its own.
        const QString folder = QStringLiteral(P_tmpdir "/vorela-test-ports-%1").arg(::getuid());
        QDir().mkpath(folder);
        for (;;) {
            const auto port = static_cast<quint16>(QRandomGenerator::global()->bounded(20000, end));
            QByteArray path = QFile::encodeName(QDir(folder).filePath(QString::number(port)));
            const int lock = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (lock < 0)
                continue;
            if (::flock(lock, LOCK_EX | LOCK_NB) != 0 || !stillNamed(path, lock)) {
                ::close(lock);
                continue;
            }
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, port)) {
                release(path, lock);
                continue;
            }
            m_locks.emplace_back(std::move(path), lock);
            return port;
        }
    }

private:
    // A holder removes its lock file before it lets go: a lock taken on a file already removed
    // holds nothing.
    static bool stillNamed(const QByteArray& path, int lock)
    {
        struct stat held
        {
        };
        struct stat named
        {
        };
        return ::fstat(lock, &held) == 0 && ::stat(path.constData(), &named) == 0 && held.st_ino == named.st_ino
            && held.st_dev == named.st_dev;
    }

    static void release(const QByteArray& path, int lock)
    {
        ::unlink(path.constData());
        ::close(lock);
    }

    std::vector<std::pair<QByteArray, int>> m_locks;
};

struct Answer
{
    int status = 0;
    QJsonObject body;
    QByteArray raw;
};

Answer send(const QNetworkRequest& request, const QByteArray& verb, const QByteArray& body = {})
{
    QNetworkAccessManager network;
    QNetworkReply* reply = network.sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray raw = reply->readAll();
    Answer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                  QJsonDocument::fromJson(raw).object(), raw};
    delete reply;
    return answer;
}

// The program on free ports with its own data folder.
class LocalServicesProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        config = loopbackConfig(freshPort(), freshPort(), freshPort(), freshPort(), freshPort(), freshPort());
        config[QStringLiteral("VMS_BASE_URL")] = QStringLiteral("http://127.0.0.1:%1/").arg(freshPort());
        // Else the build configuration's fixed port, which a desktop test's stand-ins may hold.
        config[QStringLiteral("GROWTHBOOK_CLIENT_CDN")] = QStringLiteral("http://127.0.0.1:%1/").arg(freshPort());
        writeConfig();
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    quint16 freshPort() { return ports.reserve(); }

    void writeConfig()
    {
        QJsonObject object;
        for (const auto& [key, value] : config)
            object.insert(key, value);
        QFile file(home.filePath(QStringLiteral("config.json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(object).toJson());
    }

    void start()
    {
        output.clear();
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(VORELA_LOCAL_SERVICES),
                      {QStringLiteral("--config"), home.filePath(QStringLiteral("config.json"))});
        ASSERT_TRUE(program.waitForStarted(5000));
    }

    // Reads the program's output until a line holds `text` or the program ends.
    bool waitForLine(const QString& text)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            output += QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
            if (output.contains(text))
                return true;
            if (program.state() == QProcess::NotRunning)
                return false;
            program.waitForReadyRead(100);
        }
        return false;
    }

    void startReady()
    {
        start();
        ASSERT_TRUE(waitForLine(QStringLiteral("vorela-local-services: ready"))) << output.toStdString();
    }

    // Stops it as scripts/run does.
    void terminate()
    {
        // A program that has ended has no process id: kill(0) would stop this test's whole
        // process group instead.
        const qint64 pid = program.processId();
        ASSERT_GT(pid, 0) << "the program ended before it was stopped:\n" << output.toStdString();
        ::kill(static_cast<pid_t>(pid), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(10000));
        output += QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
    }

    QString dataHome() const { return home.filePath(QStringLiteral("data")); }
    QString dataFolder() const { return dataHome() + QStringLiteral("/com.vorela.ai-assistant/LocalServices"); }
    QString identity(const QString& method) const
    {
        return config.at(QStringLiteral("IDENTITY_TOOLKIT_URL")) + QStringLiteral("v1/") + method;
    }

    Answer postJson(const QString& url, const QJsonObject& body)
    {
        QNetworkRequest request{QUrl(url)};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        return send(request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    Answer signUp(const QString& email, const QString& password)
    {
        return postJson(identity(QStringLiteral("accounts:signUp")),
                        {{QStringLiteral("email"), email},
                         {QStringLiteral("password"), password},
                         {QStringLiteral("returnSecureToken"), true}});
    }

    Answer signIn(const QString& email, const QString& password)
    {
        return postJson(identity(QStringLiteral("accounts:signInWithPassword")),
                        {{QStringLiteral("email"), email},
                         {QStringLiteral("password"), password},
                         {QStringLiteral("returnSecureToken"), true}});
    }

    Answer refresh(const QString& refreshToken)
    {
        QNetworkRequest request{
            QUrl(config.at(QStringLiteral("IDENTITY_SECURE_TOKEN_URL")) + QStringLiteral("v1/token"))};
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
        form.addQueryItem(QStringLiteral("refresh_token"), refreshToken);
        return send(request, "POST", form.toString(QUrl::FullyEncoded).toUtf8());
    }

    // A synthesis request of `text` for a new account `email`, its speech token already taken.
    std::pair<QNetworkRequest, QByteArray> synthesisFor(const QString& email, const QString& text)
    {
        const Answer created = signUp(email, QStringLiteral("secret-enough"));
        EXPECT_EQ(created.status, 200);
        const QString token = speechToken(created.body.value(QStringLiteral("idToken")).toString());
        EXPECT_FALSE(token.isEmpty());
        QNetworkRequest synthesis{
            QUrl(config.at(QStringLiteral("AUDIO_API_BASE_URL")) + QStringLiteral("v3/synthesis/get"))};
        synthesis.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        synthesis.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        const QJsonObject body{
            {QStringLiteral("ssml"), QString(QStringLiteral("<speak>") + text + QStringLiteral("</speak>"))},
            {QStringLiteral("voice"), QStringLiteral("en-US")}};
        return {synthesis, QJsonDocument(body).toJson(QJsonDocument::Compact)};
    }

    // The speech stand-in's token for an ID token of the identity stand-in; empty when refused.
    QString speechToken(const QString& idToken)
    {
        QUrl signUrl(config.at(QStringLiteral("AUDIO_API_BASE_URL")) + QStringLiteral("v1/auth/sign"));
        signUrl.setQuery(QUrlQuery{{QStringLiteral("id_token"), idToken}});
        QNetworkRequest sign(signUrl);
        sign.setRawHeader("Authorization", idToken.toUtf8());
        return send(sign, "GET").body.value(QStringLiteral("token")).toString();
    }

    QTemporaryDir home;
    std::map<QString, QString> config;
    PortReservations ports;
    QProcess program;
    QString output;
};

TEST_F(LocalServicesProgram, KeepsTheAccountAndItsSessionForTheNextRunInPrivateFiles)
{
    const QString password = QStringLiteral("correct horse 42");
    startReady();
    const Answer created = signUp(QStringLiteral("newcomer@example.com"), password);
    ASSERT_EQ(created.status, 200) << QJsonDocument(created.body).toJson().toStdString();
    const QString uid = created.body.value(QStringLiteral("localId")).toString();
    const QString refreshToken = created.body.value(QStringLiteral("refreshToken")).toString();
    ASSERT_FALSE(uid.isEmpty());
    terminate();

    startReady();
    const Answer again = signIn(QStringLiteral("newcomer@example.com"), password);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body.value(QStringLiteral("localId")).toString(), uid);
    EXPECT_EQ(signIn(QStringLiteral("newcomer@example.com"), QStringLiteral("wrong one")).status, 400);
    const Answer session = refresh(refreshToken);
    EXPECT_EQ(session.status, 200);
    EXPECT_EQ(session.body.value(QStringLiteral("user_id")).toString(), uid);
    // The ID token of the first run still counts: the signing key was kept.
    const Answer user = postJson(identity(QStringLiteral("accounts:lookup")),
                                 {{QStringLiteral("idToken"), created.body.value(QStringLiteral("idToken"))}});
    EXPECT_EQ(user.status, 200);
    terminate();

    EXPECT_EQ(modeOf(dataFolder()), 0700);
    const QStringList files = QDir(dataFolder()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(files,
              (QStringList{QStringLiteral("accounts.json"), QStringLiteral("refresh-tokens.json"),
                           QStringLiteral("signing-key")}));
    for (const QString& name : files) {
        SCOPED_TRACE(name.toStdString());
        const QFileInfo info(QDir(dataFolder()).filePath(name));
        EXPECT_EQ(modeOf(info.filePath()), 0600);
        QFile file(info.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_FALSE(bytes.contains(password.toUtf8()));
        EXPECT_FALSE(bytes.contains(password.toUtf8().toBase64()));
    }
    // Nothing else in the data home holds it either (no temporary file left behind).
    QDirIterator all(dataHome(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (all.hasNext()) {
        QFile file(all.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(password.toUtf8())) << file.fileName().toStdString();
    }
}

TEST_F(LocalServicesProgram, ATakenPortStopsItNamingTheService)
{
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    const quint16 port = taken.serverPort();
    config[QStringLiteral("AUDIO_API_BASE_URL")] = QStringLiteral("http://127.0.0.1:%1/").arg(port);
    writeConfig();
    start();
    ASSERT_TRUE(program.waitForFinished(20000));
    output += QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(output.contains(
        QStringLiteral("vorela-local-services: speech cannot start: port %1 on 127.0.0.1 is taken").arg(port)))
        << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("vorela-local-services: ready")));
}

TEST_F(LocalServicesProgram, SigtermStopsItCleanlyAndFreesItsPorts)
{
    startReady();
    for (const QString& line :
         {QStringLiteral("identity on 127.0.0.1:"), QStringLiteral("speech on 127.0.0.1:"),
          QStringLiteral("voice typing on 127.0.0.1:"), QStringLiteral("web sign-in on 127.0.0.1:"),
          QStringLiteral("Google OAuth on 127.0.0.1:")})
        EXPECT_TRUE(output.contains(line)) << line.toStdString();
    terminate();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(output.contains(QStringLiteral("vorela-local-services: stopped"))) << output.toStdString();
    QTcpServer again;
    EXPECT_TRUE(again.listen(QHostAddress::LocalHost, QUrl(config.at(QStringLiteral("AUDIO_API_BASE_URL"))).port()));
}

TEST_F(LocalServicesProgram, ARealConfigurationStartsNoneAndSaysSo)
{
    for (auto& [key, value] : config) {
        if (key.endsWith(QLatin1String("_URL")))
            value = key == QLatin1String("VOICE_TYPING_WS_URL") ? QStringLiteral("wss://voice.vorela.com/voice-typing")
                                                                : QStringLiteral("https://api.vorela.com/");
    }
    writeConfig();
    start();
    ASSERT_TRUE(program.waitForFinished(20000));
    output += QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(output.contains(QStringLiteral("names no service on 127.0.0.1: nothing to start")))
        << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("vorela-local-services: ready")));
}

// A speech token for the ID token; the status of the sign exchange.
int speechSign(const QString& baseUrl, const QString& idToken)
{
    QUrl url(baseUrl + QStringLiteral("v1/auth/sign"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("id_token"), idToken);
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", idToken.toUtf8());
    return send(request, "GET").status;
}

// espeak-ng's speech of `text` as the speech stand-in encodes it, from an engine that has not
// spoken before. The engine carries state from one synthesis to the next (the same text comes
// out some samples longer or shorter each time), so the program's first synthesis matches only
// another first one: that of a child of this test program, which itself never speaks.
QByteArray firstEspeakSpeech(const QString& text)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        const QByteArray data =
            Platform::ServiceFakes::SpeechServiceFake::espeakProducer()(text, QStringLiteral("en-US"), {}).data;
        qsizetype written = 0;
        while (written < data.size()) {
            const ssize_t n = ::write(ends[1], data.constData() + written, size_t(data.size() - written));
            if (n <= 0)
                break;
            written += n;
        }
        ::_exit(written == data.size() ? 0 : 1);
    }
    ::close(ends[1]);
    QByteArray data;
    char buffer[65536];
    for (ssize_t n; child > 0 && (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            data.append(buffer, n);
        else if (errno != EINTR)
            break;
    }
    ::close(ends[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return data;
}

TEST_F(LocalServicesProgram, SpeechAnswersWithEspeakSpeechAndItsWordMarks)
{
    startReady();
    const QString text = QStringLiteral("Vorela reads this sentence aloud");
    const auto [synthesis, request] = synthesisFor(QStringLiteral("listener@example.com"), text);
    const Answer answer = send(synthesis, "POST", request);
    EXPECT_EQ(answer.status, 200);
    const QByteArray& body = answer.raw;

    const QByteArray espeak = firstEspeakSpeech(text);
    ASSERT_FALSE(espeak.isEmpty());
    EXPECT_TRUE(body.contains(espeak)) << "the answer is not espeak-ng's speech of the text";
    for (const QString& word : text.split(QLatin1Char(' ')))
        EXPECT_TRUE(body.contains(word.toUtf8())) << "no word mark for " << word.toStdString();
}

TEST_F(LocalServicesProgram, ALongSynthesisHoldsUpNoSignIn)
{
    startReady();
    // Minutes of speech: espeak-ng works on it for a good while.
    QStringList words;
    for (int i = 0; i < 500; ++i)
        words << QStringLiteral("sentence%1").arg(i);
    const auto [synthesis, request] = synthesisFor(QStringLiteral("reader@example.com"), words.join(QLatin1Char(' ')));
    QNetworkAccessManager network;
    QNetworkReply* longOne = network.post(synthesis, request);
    bool uploaded = false;
    QObject::connect(longOne, &QNetworkReply::uploadProgress,
                     [&](qint64 sent, qint64 total) { uploaded = uploaded || (total > 0 && sent == total); });
    QElapsedTimer timer;
    timer.start();
    while (!uploaded && !longOne->isFinished() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(uploaded);

    const Answer signedIn = signIn(QStringLiteral("reader@example.com"), QStringLiteral("secret-enough"));
    EXPECT_EQ(signedIn.status, 200);
    EXPECT_FALSE(longOne->isFinished()) << "the sign-in waited for the synthesis";
    timer.restart();
    while (!longOne->isFinished() && timer.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(longOne->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    delete longOne;
}

// The voice steps list what the catalogue serves: the on-device voices and the system's English
// voices, each with a sample on the same loopback listener that answers playable audio.
TEST_F(LocalServicesProgram, TheVoiceCatalogueServesOnDeviceAndSystemVoicesWithTheirSamples)
{
    startReady();
    const QString catalogue = config.at(QStringLiteral("VMS_BASE_URL"));
    EXPECT_TRUE(output.contains(QStringLiteral("voice catalogue on 127.0.0.1:%1").arg(QUrl(catalogue).port())))
        << output.toStdString();
    const QStringList scopes{QStringLiteral("reader-app"), QStringLiteral("reader-app:recommended"),
                             QStringLiteral("reader-app:onboarding")};
    QNetworkRequest request{QUrl(catalogue + QStringLiteral("public-voices/get-by-scopes"))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray raw = send(request, "POST",
                                QJsonDocument(
                                    QJsonObject{{QStringLiteral("scopes"), QJsonArray::fromStringList(scopes)}})
                                    .toJson(QJsonDocument::Compact))
                               .raw;
    const QJsonObject byScope = QJsonDocument::fromJson(raw).object();
    for (const QString& scope : scopes)
        EXPECT_FALSE(byScope.value(scope).toArray().isEmpty()) << scope.toStdString() << ": " << raw.toStdString();

    QSet<QString> providers;
    QStringList slugs;
    for (const QJsonValue& value : byScope.value(QStringLiteral("reader-app")).toArray()) {
        const QJsonObject voice = value.toObject();
        const QString slug = voice.value(QStringLiteral("slug")).toString();
        slugs << slug;
        providers << voice.value(QStringLiteral("provider")).toString();
        EXPECT_FALSE(voice.value(QStringLiteral("name")).toString().isEmpty()) << slug.toStdString();
        const QJsonArray previews = voice.value(QStringLiteral("previews")).toArray();
        ASSERT_EQ(previews.size(), 1) << slug.toStdString();
        const QUrl sample(previews.first().toObject().value(QStringLiteral("previewUrl")).toString());
        EXPECT_EQ(sample.host(), QStringLiteral("127.0.0.1")) << slug.toStdString();
        EXPECT_EQ(sample.port(), QUrl(catalogue).port()) << slug.toStdString();
        const Answer audio = send(QNetworkRequest(sample), "GET");
        EXPECT_EQ(audio.status, 200) << sample.toString().toStdString();
        EXPECT_TRUE(audio.raw.startsWith("RIFF") && audio.raw.size() > 8000) << sample.toString().toStdString();
        // The lists show a catalogue voice only with an avatar; system voices draw their own.
        if (voice.value(QStringLiteral("provider")).toString() == QLatin1String("vorela")) {
            QUrl avatar(voice.value(QStringLiteral("avatarUrl")).toString());
            avatar.setQuery(QStringLiteral("width=64&height=64"));
            EXPECT_TRUE(send(QNetworkRequest(avatar), "GET").raw.startsWith("\x89PNG")) << slug.toStdString();
        }
    }
    EXPECT_TRUE(slugs.contains(QStringLiteral("brevard"))) << slugs.join(u' ').toStdString();
    EXPECT_TRUE(slugs.contains(QStringLiteral("espeak-ng:gmw/en-US"))) << slugs.join(u' ').toStdString();
    EXPECT_EQ(providers, (QSet<QString>{QStringLiteral("vorela"), QStringLiteral("system")}));
}

// The voice-typing session's answer to the token: without `finalAudio` its first message
// ("SessionCreated" or "Close"), with it the answer to all of that audio (16 kHz PCM) sent as one
// final message once the session is created.
QJsonObject voiceTypingAnswer(const QString& wsUrl, const QString& token,
                              const std::optional<QByteArray>& finalAudio = std::nullopt)
{
    QWebSocket socket;
    QEventLoop loop;
    QJsonObject answer;
    QObject::connect(&socket, &QWebSocket::connected, &loop, [&] {
        socket.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("AuthToken"), QJsonObject{{QStringLiteral("token"), token}}}})
                .toJson(QJsonDocument::Compact)));
    });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &loop, [&](const QString& text) {
        answer = QJsonDocument::fromJson(text.toUtf8()).object();
        if (finalAudio && answer.contains(QStringLiteral("SessionCreated"))) {
            const QByteArray header =
                QJsonDocument(QJsonObject{{QStringLiteral("is_final"), true}}).toJson(QJsonDocument::Compact);
            QByteArray frame(4, Qt::Uninitialized);
            qToLittleEndian<quint32>(quint32(header.size()), frame.data());
            socket.sendBinaryMessage(frame + header + *finalAudio);
            return;
        }
        loop.quit();
    });
    QObject::connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    socket.open(QUrl(wsUrl));
    loop.exec();
    return answer;
}

TEST_F(LocalServicesProgram, SpeechAndVoiceTypingTakeOnlyTheIdentityStandInsTokens)
{
    startReady();
    const Answer created = signUp(QStringLiteral("reader@example.com"), QStringLiteral("secret-enough"));
    ASSERT_EQ(created.status, 200);
    const QString idToken = created.body.value(QStringLiteral("idToken")).toString();
    QStringList parts = idToken.split(QLatin1Char('.'));
    ASSERT_EQ(parts.size(), 3);
    parts[2] = QStringLiteral("forged");
    const QString forged = parts.join(QLatin1Char('.'));
    struct Case
    {
        const char* name;
        QString token;
        bool accepted;
    };
    for (const Case& c : {Case{"identity's", idToken, true}, Case{"forged", forged, false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(speechSign(config.at(QStringLiteral("AUDIO_API_BASE_URL")), c.token), c.accepted ? 200 : 401);
        EXPECT_EQ(voiceTypingAnswer(config.at(QStringLiteral("VOICE_TYPING_WS_URL")), c.token)
                      .contains(QStringLiteral("SessionCreated")),
                  c.accepted);
    }
}

// The flag service as vorela asks it: grammar polish's three flags on, plain or encrypted with the
// configured key; another client key gets the service's error.
TEST_F(LocalServicesProgram, TheFlagServiceTurnsGrammarPolishOn)
{
    const QString key = Platform::ServiceFakes::FeatureFlagsFake::makeKey();
    for (const QString& encryption : {QString(), key}) {
        SCOPED_TRACE(encryption.isEmpty() ? "plain" : "encrypted");
        config[QStringLiteral("GROWTHBOOK_CLIENT_CDN")] = QStringLiteral("http://127.0.0.1:%1/").arg(freshPort());
        config[QStringLiteral("GROWTHBOOK_CLIENT_ID")] = QStringLiteral("sdk-local");
        config[QStringLiteral("GROWTHBOOK_ENCRYPTION_KEY")] = encryption;
        writeConfig();
        startReady();
        EXPECT_TRUE(output.contains(QStringLiteral("feature flags on 127.0.0.1:"))) << output.toStdString();
        const QString features = config.at(QStringLiteral("GROWTHBOOK_CLIENT_CDN")) + QStringLiteral("api/features/");
        const Answer answer = send(QNetworkRequest(QUrl(features + QStringLiteral("sdk-local"))), "GET");
        ASSERT_EQ(answer.status, 200);
        QJsonObject document = answer.body.value(QStringLiteral("features")).toObject();
        if (!encryption.isEmpty()) {
            EXPECT_TRUE(document.isEmpty());
            EXPECT_TRUE(answer.body.value(QStringLiteral("encryptedFeatures")).isString());
        } else {
            EXPECT_EQ(document, localFeatures());
        }
        EXPECT_EQ(send(QNetworkRequest(QUrl(features + QStringLiteral("another"))), "GET").status, 400);
        terminate();
    }
    for (const char* name : {"macos_grammar_polish_enabled", "macos_grammar_polish_ambient_rail_enabled",
                             "macos_grammar_polish_prefetch_enabled"})
        EXPECT_EQ(localFeatures().value(QLatin1String(name)).toObject().value(QStringLiteral("defaultValue")), true)
            << name;
}

TEST_F(LocalServicesProgram, AFlagKeyThatIsNoKeyStopsItNamingTheKey)
{
    config[QStringLiteral("GROWTHBOOK_CLIENT_CDN")] = QStringLiteral("http://127.0.0.1:%1/").arg(freshPort());
    config[QStringLiteral("GROWTHBOOK_CLIENT_ID")] = QStringLiteral("sdk-local");
    config[QStringLiteral("GROWTHBOOK_ENCRYPTION_KEY")] = QStringLiteral("c2hvcnQ=");
    writeConfig();
    start();
    ASSERT_TRUE(program.waitForFinished(20000));
    output += QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
    EXPECT_NE(program.exitCode(), 0);
    EXPECT_TRUE(output.contains(QStringLiteral("feature flags cannot start: GROWTHBOOK_ENCRYPTION_KEY")))
        << output.toStdString();
}

Answer transform(const QString& baseUrl, const QByteArray& authorization, const QByteArray& body)
{
    QNetworkRequest request{QUrl(baseUrl + QStringLiteral("transform"))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!authorization.isEmpty())
        request.setRawHeader("Authorization", authorization);
    return send(request, "POST", body);
}

// The rewrite service at the voice-typing address, as the grammar polish client sends to it.
TEST_F(LocalServicesProgram, TheRewriteServiceCorrectsForASignedInUserOnly)
{
    startReady();
    const Answer created = signUp(QStringLiteral("writer@example.com"), QStringLiteral("secret-enough"));
    ASSERT_EQ(created.status, 200);
    const QByteArray bearer = "Bearer " + created.body.value(QStringLiteral("idToken")).toString().toUtf8();
    const QString base = config.at(QStringLiteral("VOICE_TYPING_HTTP_URL"));
    const QByteArray request =
        R"({"transcript":"i recieve teh the letter ,thanks","goal":"improve","structured":true})";

    const Answer corrected = transform(base, bearer, request);
    ASSERT_EQ(corrected.status, 200) << corrected.raw.toStdString();
    EXPECT_EQ(corrected.body.value(QStringLiteral("text")).toString(), QStringLiteral("I receive the letter, thanks"));
    EXPECT_EQ(corrected.body.value(QStringLiteral("verdict")).toString(), QStringLiteral("changed"));

    const Answer unchanged = transform(base, bearer, R"({"transcript":"Nothing to do here.","goal":"shorten"})");
    EXPECT_EQ(unchanged.body.value(QStringLiteral("verdict")).toString(), QStringLiteral("unchanged"));

    struct Case
    {
        const char* name;
        QByteArray authorization;
        QByteArray body;
        int status;
    };
    for (const Case& c :
         {Case{"no token", {}, request, 401}, Case{"forged token", "Bearer a.b.c", request, 401},
          Case{"not JSON", bearer, "<html>", 400}, Case{"no transcript", bearer, R"({"goal":"improve"})", 400}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(transform(base, c.authorization, c.body).status, c.status);
    }
    // The stand-in still serves voice typing on the same port.
    EXPECT_TRUE(voiceTypingAnswer(config.at(QStringLiteral("VOICE_TYPING_WS_URL")),
                                  created.body.value(QStringLiteral("idToken")).toString())
                    .contains(QStringLiteral("SessionCreated")));
}

// The 16-bit samples of a WAV file's data chunk.
QByteArray wavData(const QByteArray& wav)
{
    qsizetype at = 12;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
        if (id == "data")
            return wav.mid(at + 8, size);
        at += 8 + size + (size % 2);
    }
    return {};
}

// A session of the program's voice typing: the texts it answered with, as they came.
class VoiceTypingPeer
{
public:
    VoiceTypingPeer(const QString& wsUrl, const QString& token)
    {
        QObject::connect(&m_socket, &QWebSocket::connected, &m_socket, [this, token] {
            m_socket.sendTextMessage(QString::fromUtf8(
                QJsonDocument(QJsonObject{{QStringLiteral("AuthToken"), QJsonObject{{QStringLiteral("token"), token}}}})
                    .toJson(QJsonDocument::Compact)));
        });
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket, [this](const QString& text) {
            answers.append(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        m_socket.open(QUrl(wsUrl));
    }

    // 16 kHz PCM as one audio message.
    void send(const QByteArray& pcm, bool isFinal)
    {
        const QByteArray header =
            QJsonDocument(QJsonObject{{QStringLiteral("is_final"), isFinal}}).toJson(QJsonDocument::Compact);
        QByteArray frame(4, Qt::Uninitialized);
        qToLittleEndian<quint32>(quint32(header.size()), frame.data());
        m_socket.sendBinaryMessage(frame + header + pcm);
    }

    // The first answer `which` takes, once it came within `limit`.
    std::optional<QJsonObject> answered(const std::function<bool(const QJsonObject&)>& which,
                                        std::chrono::milliseconds limit)
    {
        QElapsedTimer waited;
        waited.start();
        for (qsizetype seen = 0;; QCoreApplication::processEvents(QEventLoop::AllEvents, 10)) {
            for (; seen < answers.size(); ++seen) {
                if (which(answers[seen]))
                    return answers[seen];
            }
            if (waited.elapsed() > limit.count())
                return std::nullopt;
        }
    }

    QList<QJsonObject> answers;

private:
    QWebSocket m_socket;
};

TEST_F(LocalServicesProgram, VoiceTypingAnswersWithWhatPocketSphinxHearsInTheAudio)
{
    const QString phrase = QStringLiteral("please call me tomorrow morning");
    const QString wav = home.filePath(QStringLiteral("phrase.wav"));
    // flite's 16 kHz voice, the rate of the session's audio.
    ASSERT_EQ(QProcess::execute(QStringLiteral("flite"),
                                {QStringLiteral("-voice"), QStringLiteral("kal16"), QStringLiteral("-t"), phrase,
                                 QStringLiteral("-o"), wav}),
              0);
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pcm = wavData(file.readAll());
    ASSERT_GT(pcm.size(), 16000);
    startReady();
    const Answer created = signUp(QStringLiteral("dictating@example.com"), QStringLiteral("secret-enough"));
    ASSERT_EQ(created.status, 200);

    const QJsonObject answer = voiceTypingAnswer(config.at(QStringLiteral("VOICE_TYPING_WS_URL")),
                                                 created.body.value(QStringLiteral("idToken")).toString(), pcm);
    ASSERT_TRUE(answer.contains(QStringLiteral("FinalTranscription"))) << QJsonDocument(answer).toJson().toStdString();
    const QStringList heard = answer.value(QStringLiteral("FinalTranscription"))
                                  .toString()
                                  .toLower()
                                  .split(QLatin1Char(' '), Qt::SkipEmptyParts);
    int matched = 0;
    for (const QString& word : phrase.split(QLatin1Char(' ')))
        matched += heard.contains(word) ? 1 : 0;
    // PocketSphinx gets about one word in four wrong.
    EXPECT_GE(matched, 2) << heard.join(QLatin1Char(' ')).toStdString();
}

// `text` by flite's 16 kHz voice at -46 dBFS (the level of the speech, not its peaks), then
// digital silence to the next whole second, at least `pause` of it.
QByteArray quietSpeech(const QString& text, const QString& wav, double pause)
{
    if (QProcess::execute(
            QStringLiteral("flite"),
            {QStringLiteral("-voice"), QStringLiteral("kal16"), QStringLiteral("-t"), text, QStringLiteral("-o"), wav})
        != 0)
        return {};
    QFile file(wav);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray pcm = wavData(file.readAll());
    const qsizetype samples = pcm.size() / 2;
    if (samples == 0)
        return {};
    double sum = 0;
    for (qsizetype i = 0; i < samples; ++i) {
        const double sample = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
        sum += sample * sample;
    }
    const double gain = std::pow(10.0, -46.0 / 20.0) * 32768.0 / std::sqrt(sum / double(samples));
    const qsizetype seconds = qsizetype(std::ceil(double(samples) / 16000 + pause));
    QByteArray quiet(seconds * 16000 * 2, '\0');
    for (qsizetype i = 0; i < samples; ++i) {
        const double sample = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
        qToLittleEndian<qint16>(qint16(std::lround(sample * gain)), quiet.data() + 2 * i);
    }
    return quiet;
}

// The program's voice typing hears a quiet dictation while it is said from its first session on,
// its decoders not loaded before: each sentence comes back as a partial once its pause has
// arrived, before anything after it is sent, so the final waits only for the silence after the
// last one; the next dictation is heard the same way.
TEST_F(LocalServicesProgram, AQuietDictationRightAfterTheStartIsHeardWhileItIsSaid)
{
    const QStringList sentences{
        QStringLiteral("please send the quarterly report to the whole team before friday"),
        QStringLiteral("the weather will be sunny with a light wind in the afternoon"),
        QStringLiteral("we should meet again next week to talk about the new project"),
    };
    QList<QByteArray> audio;
    for (const QString& sentence : sentences) {
        audio.append(quietSpeech(sentence, home.filePath(QStringLiteral("sentence.wav")), 0.6));
        ASSERT_GT(audio.back().size(), 2 * 16000 * 2) << "flite is missing (scripts/bootstrap installs it)";
    }
    startReady();
    const Answer created = signUp(QStringLiteral("quiet@example.com"), QStringLiteral("secret-enough"));
    ASSERT_EQ(created.status, 200);
    const QString idToken = created.body.value(QStringLiteral("idToken")).toString();
    const auto partialOf = [](qsizetype heardSoFar) {
        return [heardSoFar](const QJsonObject& answer) {
            return answer.value(QStringLiteral("PartialTranscription"))
                       .toObject()
                       .value(QStringLiteral("chunks"))
                       .toArray()
                       .size()
                >= heardSoFar;
        };
    };

    for (const char* dictation : {"right after the start", "the next one"}) {
        SCOPED_TRACE(dictation);
        VoiceTypingPeer peer(config.at(QStringLiteral("VOICE_TYPING_WS_URL")), idToken);
        ASSERT_TRUE(peer.answered([](const QJsonObject& a) { return a.contains(QStringLiteral("SessionCreated")); },
                                  std::chrono::seconds(10)));
        for (qsizetype i = 0; i < audio.size(); ++i) {
            SCOPED_TRACE(sentences[i].toStdString());
            for (qsizetype from = 0; from < audio[i].size(); from += 16000 * 2)
                peer.send(audio[i].mid(from, 16000 * 2), false);
            ASSERT_TRUE(peer.answered(partialOf(i + 1), std::chrono::seconds(20)));
        }
        peer.send({}, true);
        const std::optional<QJsonObject> final = peer.answered(
            [](const QJsonObject& a) {
            return !a.contains(QStringLiteral("PartialTranscription")) && !a.contains(QStringLiteral("SessionCreated"));
            },
            std::chrono::seconds(20));
        ASSERT_TRUE(final.has_value());
        const QStringList heard =
            final->value(QStringLiteral("FinalTranscription")).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QStringList said = sentences.join(QLatin1Char(' ')).split(QLatin1Char(' '));
        int matched = 0;
        for (const QString& word : said)
            matched += heard.contains(word) ? 1 : 0;
        // PocketSphinx gets about one word in four wrong.
        EXPECT_GE(matched * 2, int(said.size())) << QJsonDocument(*final).toJson().toStdString();
    }
}

} // namespace
