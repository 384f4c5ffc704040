#include "OnlineServiceStandIns/LocalServices/local_services.h"

#include "Foundation/paths.h"
#include "OnlineServiceStandIns/LocalServices/local_corrector.h"
#include "OnlineServiceStandIns/feature_flags_fake.h"
#include "OnlineServiceStandIns/google_oauth_service_fake.h"
#include "OnlineServiceStandIns/identity_service_fake.h"
#include "OnlineServiceStandIns/speech_service_fake.h"
#include "OnlineServiceStandIns/voice_catalogue_service_fake.h"
#include "OnlineServiceStandIns/voice_typing_service_fake.h"
#include "OnlineServiceStandIns/web_sign_in_service_fake.h"
#include "Platform/Espeak/espeak_engine.h"
#include "Platform/SpeechRecognition/speech_recognizer.h"

#include <QBuffer>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <array>
#include <exception>

namespace Platform::ServiceFakes::LocalServices {

namespace {

constexpr std::array allStandIns{StandIn::identity,    StandIn::speech,      StandIn::voiceTyping,
                                 StandIn::webSignIn,   StandIn::googleOAuth, StandIn::voiceCatalogue,
                                 StandIn::featureFlags};

struct Address
{
    QString key;
    // "http" or "ws".
    QString scheme;
};

std::vector<Address> addressesOf(StandIn standIn)
{
    const QString http = QStringLiteral("http");
    switch (standIn) {
    case StandIn::identity:
        return {{QStringLiteral("IDENTITY_TOOLKIT_URL"), http}, {QStringLiteral("IDENTITY_SECURE_TOKEN_URL"), http}};
    case StandIn::speech:
        return {{QStringLiteral("AUDIO_API_BASE_URL"), http}};
    case StandIn::voiceTyping:
        return {{QStringLiteral("VOICE_TYPING_WS_URL"), QStringLiteral("ws")},
                {QStringLiteral("VOICE_TYPING_HTTP_URL"), http}};
    case StandIn::webSignIn:
        return {{QStringLiteral("WEB_SIGN_IN_HOST_URL"), http}, {QStringLiteral("AUTH_SERVICE_HOST_URL"), http}};
    case StandIn::googleOAuth:
        return {{QStringLiteral("GOOGLE_OAUTH_AUTHORIZATION_URL"), http},
                {QStringLiteral("GOOGLE_OAUTH_TOKEN_URL"), http}};
    case StandIn::voiceCatalogue:
        return {{QStringLiteral("VMS_BASE_URL"), http}};
    case StandIn::featureFlags:
        return {{QStringLiteral("GROWTHBOOK_CLIENT_CDN"), http}};
    }
    return {};
}

// The on-device catalogue's ids, from the copy built into this program.
QStringList onDeviceVoiceIds()
{
    QFile file(QStringLiteral(":/LocalServices/ml_voice_catalog.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList ids;
    for (const QJsonValue& entry : QJsonDocument::fromJson(file.readAll()).array()) {
        const QString id = entry.toObject().value(QStringLiteral("id")).toString();
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}

QString genderText(Platform::EspeakEngine::Voice::Gender gender)
{
    using Gender = Platform::EspeakEngine::Voice::Gender;
    return gender == Gender::male  ? QStringLiteral("male")
        : gender == Gender::female ? QStringLiteral("female")
                                   : QStringLiteral("unspecified");
}

// A disc of its own hue for each on-device voice: the lists show catalogue voices with an avatar.
QByteArray avatarPng(int index)
{
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromHsv((index * 67) % 360, 120, 210));
    painter.drawEllipse(image.rect());
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// The catalogue's form, a language and a region at most: "en-us" → "en-US",
// "en-gb-scotland" → "en-GB", "en-029" → "en".
QString localeOf(const QString& language)
{
    const QStringList parts = language.split(u'-');
    if (parts.size() > 1 && parts[1].size() == 2 && parts[1].front().isLetter())
        return parts[0] + u'-' + parts[1].toUpper();
    return parts[0];
}

bool looksLocal(const QString& host)
{
    return host == QLatin1String("localhost") || host == QLatin1String("0.0.0.0") || host == QLatin1String("::")
        || host == QLatin1String("::1") || host.startsWith(QLatin1String("127."));
}

// The port the address names; nullopt with `reason` set when no stand-in may serve it.
std::optional<quint16> loopbackPort(const Address& address, const std::optional<QString>& value, QString* reason)
{
    const QString text = value.value_or(QString()).trimmed();
    if (text.isEmpty()) {
        *reason = address.key + QStringLiteral(" is not set");
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    const QString host = url.host();
    if (!url.isValid() || host.isEmpty()) {
        *reason = address.key + QStringLiteral(" is not an address");
        return std::nullopt;
    }
    if (host != QLatin1String("127.0.0.1")) {
        if (looksLocal(host))
            *reason = address.key + QStringLiteral(" names ") + host
                + QStringLiteral(": stand-ins listen on 127.0.0.1 only");
        else
            *reason = address.key + QStringLiteral(" names a real service (") + host + QStringLiteral(")");
        return std::nullopt;
    }
    if (url.scheme() != address.scheme) {
        *reason = address.key + QStringLiteral(" is ") + url.scheme() + QStringLiteral(", not ") + address.scheme;
        return std::nullopt;
    }
    if (url.port() <= 0) {
        *reason = address.key + QStringLiteral(" names no port");
        return std::nullopt;
    }
    return static_cast<quint16>(url.port());
}

StandInPlan planOne(StandIn standIn, const ConfigLookup& valueOf)
{
    StandInPlan plan{standIn, false, {}, {}};
    for (const Address& address : addressesOf(standIn)) {
        const std::optional<quint16> port = loopbackPort(address, valueOf(address.key), &plan.reason);
        if (!port) {
            plan.ports.clear();
            return plan;
        }
        if (std::find(plan.ports.begin(), plan.ports.end(), *port) == plan.ports.end())
            plan.ports.push_back(*port);
    }
    // The client asks for nothing without its key.
    if (standIn == StandIn::featureFlags
        && valueOf(QStringLiteral("GROWTHBOOK_CLIENT_ID")).value_or(QString()).isEmpty()) {
        plan.ports.clear();
        plan.reason = QStringLiteral("GROWTHBOOK_CLIENT_ID is not set");
        return plan;
    }
    // The voice-typing stand-in is one listener for its WebSocket and its plain requests.
    if (standIn == StandIn::voiceTyping && plan.ports.size() > 1) {
        plan.ports.clear();
        plan.reason = QStringLiteral("VOICE_TYPING_WS_URL and VOICE_TYPING_HTTP_URL name different ports");
        return plan;
    }
    plan.starts = true;
    return plan;
}

// A stand-in made, served and destroyed on a thread of its own, so its long work (a synthesis of
// a long text) holds up no other stand-in.
template<typename StandInType>
class OnOwnThread
{
public:
    template<typename Make>
    explicit OnOwnThread(const QString& name, Make make)
    {
        m_thread.setObjectName(name);
        m_context.moveToThread(&m_thread);
        m_thread.start();
        std::exception_ptr failure;
        QMetaObject::invokeMethod(
            &m_context,
            [&] {
            try {
                m_standIn = make();
            } catch (...) {
                failure = std::current_exception();
            }
            },
            Qt::BlockingQueuedConnection);
        if (failure) {
            stop();
            std::rethrow_exception(failure);
        }
    }
    ~OnOwnThread() { stop(); }
    OnOwnThread(const OnOwnThread&) = delete;
    OnOwnThread& operator=(const OnOwnThread&) = delete;

private:
    void stop()
    {
        if (!m_thread.isRunning())
            return;
        QThread* home = QThread::currentThread();
        QMetaObject::invokeMethod(
            &m_context,
            [this, home] {
            m_standIn.reset();
            m_context.moveToThread(home);
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    QThread m_thread;
    QObject m_context;
    std::unique_ptr<StandInType> m_standIn;
};

QString portsText(const LoopbackPorts& ports)
{
    QStringList texts;
    for (const quint16 port : ports)
        texts << QStringLiteral("127.0.0.1:%1").arg(port);
    return texts.join(QStringLiteral(", "));
}

} // namespace

QString nameOf(StandIn standIn)
{
    switch (standIn) {
    case StandIn::identity:
        return QStringLiteral("identity");
    case StandIn::speech:
        return QStringLiteral("speech");
    case StandIn::voiceTyping:
        return QStringLiteral("voice typing");
    case StandIn::webSignIn:
        return QStringLiteral("web sign-in");
    case StandIn::googleOAuth:
        return QStringLiteral("Google OAuth");
    case StandIn::voiceCatalogue:
        return QStringLiteral("voice catalogue");
    case StandIn::featureFlags:
        return QStringLiteral("feature flags");
    }
    return {};
}

QStringList addressKeysOf(StandIn standIn)
{
    QStringList keys;
    for (const Address& address : addressesOf(standIn))
        keys << address.key;
    return keys;
}

std::vector<StandInPlan> planStandIns(const ConfigLookup& valueOf)
{
    std::vector<StandInPlan> plans;
    for (const StandIn standIn : allStandIns)
        plans.push_back(planOne(standIn, valueOf));
    if (!plans.front().starts) {
        for (StandInPlan& plan : plans) {
            if (plan.starts) {
                plan.starts = false;
                plan.ports.clear();
                plan.reason = QStringLiteral("it takes the identity stand-in's tokens, which does not start");
            }
        }
    }
    return plans;
}

QString defaultDataFolder()
{
    return QDir(fdn::paths::appDataDirectory()).filePath(QStringLiteral("LocalServices"));
}

Settings settingsFrom(const ConfigLookup& valueOf)
{
    const auto text = [&](const char* key) { return valueOf(QString::fromLatin1(key)).value_or(QString()); };
    Settings settings;
    settings.dataFolder = defaultDataFolder();
    settings.projectId = text("IDENTITY_PROJECT_ID");
    settings.apiKey = text("IDENTITY_API_KEY");
    settings.googleClientId = text("IDENTITY_CLIENT_ID");
    settings.googleClientSecret = text("GOOGLE_OAUTH_CLIENT_SECRET");
    settings.flagsClientKey = text("GROWTHBOOK_CLIENT_ID");
    settings.flagsEncryptionKey = text("GROWTHBOOK_ENCRYPTION_KEY");
    return settings;
}

QJsonObject localFeatures()
{
    const QJsonObject on{{QStringLiteral("defaultValue"), true}};
    return {{QStringLiteral("macos_grammar_polish_enabled"), on},
            {QStringLiteral("macos_grammar_polish_ambient_rail_enabled"), on},
            {QStringLiteral("macos_grammar_polish_prefetch_enabled"), on}};
}

std::vector<CatalogueVoice> catalogueVoices()
{
    // MBROLA voices need data of their own, rarely installed. Variants ("!v/…", language
    // "variant") are no voices: a record with their language fails the whole list in the client.
    std::vector<Platform::EspeakEngine::Voice> english;
    if (auto engine = Platform::EspeakEngine::acquire()) {
        auto session = engine->lock();
        for (Platform::EspeakEngine::Voice& voice : session.voices(QStringLiteral("en"))) {
            if (!voice.languages.isEmpty() && !voice.identifier.startsWith(QLatin1String("mb/"))
                && voice.languages.front() != QLatin1String("variant"))
                english.push_back(std::move(voice));
        }
    }
    // espeak-ng selects a voice by the name of its file ("en-US" of "gmw/en-US").
    const auto speakerOf = [](const Platform::EspeakEngine::Voice& voice) {
        return voice.identifier.section(u'/', -1).toLatin1();
    };
    std::vector<CatalogueVoice> voices;
    // The on-device voices' samples take the English voices in turn, so no two sound alike.
    const QStringList ids = onDeviceVoiceIds();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const QString& id = ids[i];
        const QByteArray speaker = english.empty() ? QByteArray("en-us")
                                                   : speakerOf(english[size_t(i) % english.size()]);
        voices.push_back({id, QStringLiteral("vorela"), id.left(1).toUpper() + id.mid(1), QStringLiteral("en-US"),
                          QStringLiteral("unspecified"), speaker});
    }
    for (const Platform::EspeakEngine::Voice& voice : english) {
        voices.push_back({QStringLiteral("espeak-ng:") + voice.identifier, QStringLiteral("system"),
                          QString(voice.name).replace(u'_', u' '), localeOf(voice.languages.front()),
                          genderText(voice.gender), speakerOf(voice)});
    }
    return voices;
}

struct RunningStandIns::Parts
{
    std::vector<std::pair<StandIn, LoopbackPorts>> started;
    // Declared before the others, so it goes after them: they check its tokens.
    std::unique_ptr<IdentityServiceFake> identity;
    // Checks the identity stand-in's tokens from its own thread (verify() reads only the signing key).
    std::unique_ptr<OnOwnThread<SpeechServiceFake>> speech;
    std::unique_ptr<VoiceTypingServiceFake> voiceTyping;
    std::unique_ptr<WebSignInServiceFake> webSignIn;
    std::unique_ptr<GoogleOAuthServiceFake> googleOAuth;
    std::unique_ptr<VoiceCatalogueServiceFake> voiceCatalogue;
    std::unique_ptr<FeatureFlagsFake> featureFlags;
    // The rewrites, one at a time (the dictionary serves one thread) and off the stand-ins'
    // thread; declared last, so it has finished before the others go.
    std::shared_ptr<LocalCorrector> corrector;
    std::unique_ptr<QThreadPool> rewrites;

    ~Parts()
    {
        if (rewrites)
            rewrites->waitForDone();
    }

    // The rewrite service shares the voice-typing address ("POST /transform").
    void answerTransforms()
    {
        corrector = LocalCorrector::withInstalledDictionary();
        rewrites = std::make_unique<QThreadPool>();
        rewrites->setMaxThreadCount(1);
        voiceTyping->answerPosts("/transform",
                                 [this](const VoiceTypingServiceFake::PlainRequest& request, const QByteArray& body,
                                        VoiceTypingServiceFake::Reply reply) {
            QByteArray authorization;
            for (const auto& [name, value] : request.headers) {
                if (name == "authorization")
                    authorization = value;
            }
            const QByteArray scheme = "Bearer ";
            if (!authorization.startsWith(scheme)
                || !acceptsIdToken(QString::fromUtf8(authorization.mid(scheme.size())))) {
                reply({401, {{"Content-Type", "application/json"}}, R"({"detail":"not signed in"})"});
                return;
            }
            rewrites->start([corrector = corrector, body, reply] {
                const TransformAnswer answer = answerTransform(*corrector, body);
                reply({answer.status, {{"Content-Type", "application/json"}}, answer.body});
            });
        });
    }

    void startVoiceCatalogue(const LoopbackPorts& ports)
    {
        voiceCatalogue = std::make_unique<VoiceCatalogueServiceFake>(ports.front());
        voiceCatalogue->setKeepsRequests(false);
        QList<VoiceCatalogueServiceFake::Voice> voices;
        int onDevice = 0;
        for (const CatalogueVoice& voice : catalogueVoices()) {
            // Sample names are the slugs without the path of a system voice's file.
            const QString sample = QString(voice.slug).replace(u'/', u'_').replace(u':', u'_') + QStringLiteral(".wav");
            VoiceCatalogueServiceFake::Voice record;
            record.slug = voice.slug;
            record.provider = voice.provider;
            record.name = voice.name;
            record.locale = voice.locale;
            record.gender = voice.gender;
            // Spoken when first asked for: start-up stays quick, and the engine's first synthesis
            // stays the speech stand-in's.
            const QString text = QStringLiteral("Hello, I am ") + voice.name
                + QStringLiteral(". I can read anything to you.");
            voiceCatalogue->addSample(
                sample,
                [text, speaker = voice.sampleVoice] {
                return SpeechServiceFake::espeakAudioFile(text, false, speaker);
                },
                "audio/wav");
            record.previewUrls = {voiceCatalogue->sampleUrl(sample)};
            if (voice.provider != QLatin1String("system")) {
                const QString avatar = voice.slug + QStringLiteral(".png");
                voiceCatalogue->addAvatar(avatar, avatarPng(onDevice++), "image/png");
                record.avatarUrl = voiceCatalogue->avatarUrl(avatar);
            }
            voices.append(record);
        }
        for (const char* scope : {"reader-app", "reader-app:recommended", "reader-app:onboarding"})
            voiceCatalogue->setVoices(QString::fromLatin1(scope), voices);
    }

    bool acceptsIdToken(const QString& token) const
    {
        const auto claims = identity->verify(token);
        return claims
            && claims->value(QStringLiteral("exp")).toInteger() > QDateTime::currentDateTimeUtc().toSecsSinceEpoch();
    }

    void start(const StandInPlan& plan, const Settings& settings)
    {
        switch (plan.standIn) {
        case StandIn::identity: {
            identity = std::make_unique<IdentityServiceFake>(settings.projectId, settings.apiKey, plan.ports);
            identity->setKeepsRequests(false);
            QString error;
            if (!identity->keepIn(settings.dataFolder, &error))
                throw std::runtime_error(error.toStdString());
            break;
        }
        case StandIn::speech:
            speech = std::make_unique<OnOwnThread<SpeechServiceFake>>(QStringLiteral("speech stand-in"), [&] {
                auto standIn = std::make_unique<SpeechServiceFake>(plan.ports);
                standIn->setKeepsRequests(false);
                standIn->setAudioProducer(SpeechServiceFake::espeakProducer());
                standIn->setIdTokenCheck([this](const QString& token) { return acceptsIdToken(token); });
                return standIn;
            });
            break;
        case StandIn::voiceTyping:
            voiceTyping = std::make_unique<VoiceTypingServiceFake>(
                [this](const QString& token) { return acceptsIdToken(token); }, VoiceTypingServiceFake::Security::plain,
                plan.ports.front());
            voiceTyping->recognizeFinalWith(Platform::SpeechRecognition::sharedPocketSphinxRecognizer(),
                                            sideBySidePocketSphinxDecoders());
            answerTransforms();
            break;
        case StandIn::webSignIn:
            webSignIn = std::make_unique<WebSignInServiceFake>(settings.projectId, plan.ports);
            webSignIn->setKeepsRequests(false);
            webSignIn->setCustomTokenIssuer([this](const QString& uid) { return identity->createCustomToken(uid); });
            break;
        case StandIn::googleOAuth:
            googleOAuth = std::make_unique<GoogleOAuthServiceFake>(settings.googleClientId, settings.googleClientSecret,
                                                                   plan.ports);
            googleOAuth->setKeepsRequests(false);
            googleOAuth->setIdTokenIssuer([this](const QString& email) {
                return identity->createProviderToken(QStringLiteral("google.com"), email);
            });
            break;
        case StandIn::voiceCatalogue:
            startVoiceCatalogue(plan.ports);
            break;
        case StandIn::featureFlags:
            if (!settings.flagsEncryptionKey.isEmpty()
                && QByteArray::fromBase64(settings.flagsEncryptionKey.toLatin1()).size() != 16)
                throw std::runtime_error("GROWTHBOOK_ENCRYPTION_KEY is not a 128-bit key in base64");
            featureFlags = std::make_unique<FeatureFlagsFake>(settings.flagsClientKey, plan.ports);
            featureFlags->setKeepsRequests(false);
            if (settings.flagsEncryptionKey.isEmpty())
                featureFlags->setFeatures(localFeatures());
            else
                featureFlags->setEncryptedFeatures(localFeatures(), settings.flagsEncryptionKey);
            break;
        }
        started.emplace_back(plan.standIn, plan.ports);
    }
};

RunningStandIns::RunningStandIns() : m_parts(std::make_unique<Parts>()) {}

RunningStandIns::~RunningStandIns() = default;

std::unique_ptr<RunningStandIns> RunningStandIns::start(const std::vector<StandInPlan>& plans, const Settings& settings,
                                                        QString* error)
{
    std::unique_ptr<RunningStandIns> running(new RunningStandIns);
    for (const StandInPlan& plan : plans) {
        if (!plan.starts)
            continue;
        try {
            running->m_parts->start(plan, settings);
        } catch (const std::exception& e) {
            if (error)
                *error = nameOf(plan.standIn) + QStringLiteral(" cannot start: ") + QString::fromUtf8(e.what());
            return nullptr;
        }
    }
    return running;
}

QStringList RunningStandIns::describe() const
{
    QStringList lines;
    for (const auto& [standIn, ports] : m_parts->started)
        lines << nameOf(standIn) + QStringLiteral(" on ") + portsText(ports);
    return lines;
}

} // namespace Platform::ServiceFakes::LocalServices
