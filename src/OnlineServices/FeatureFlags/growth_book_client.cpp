#include "OnlineServices/FeatureFlags/growth_book_client.h"

#include "OnlineServices/FeatureFlags/growth_book_client_p.h"

#include "OnlineServices/FeatureFlags/feature_evaluator.h"
#include "OnlineServices/FeatureFlags/feature_payload.h"

#include "Foundation/bundle.h"
#include "Foundation/executor.h"
#include "Foundation/log.h"
#include "Foundation/numbers.h"
#include "Foundation/loopback_peers.h"
#include "Foundation/paths.h"
#include "Foundation/private_files.h"
#include "Foundation/task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <set>

namespace Platform {
namespace {

using Kind = FeatureFlagClientError::Kind;

const QString kCacheClientKey = QStringLiteral("clientKey");
const QString kCacheSavedAt = QStringLiteral("savedAt");
const QString kCachePayload = QStringLiteral("payload");

fdn::Logger& clientLogger()
{
    static fdn::Logger logger(QStringLiteral("com.vorela.ai-assistant.GrowthBookClient"));
    return logger;
}

// What one fetch learnt besides the reply itself.
struct FetchOutcome
{
    bool timedOut = false;
    bool tooLarge = false;
    fdn::TaskHandle<void> timer;
};

} // namespace

std::optional<KeptFeatures> readKeptFeatures(const QByteArray& file, const QString& clientKey,
                                             const QString& decryptionKey)
{
    const QJsonObject kept = QJsonDocument::fromJson(file).object();
    if (kept.value(kCacheClientKey).toString() != clientKey)
        return std::nullopt;
    auto parsed = parseFeaturePayload(kept.value(kCachePayload).toString().toUtf8(), decryptionKey);
    auto* loaded = std::get_if<QJsonObject>(&parsed);
    if (!loaded)
        return std::nullopt;
    // A time no qint64 holds is as good as none: the kept features count as old and are fetched again.
    const qint64 savedAt = fdn::truncatedInt64(kept.value(kCacheSavedAt).toDouble()).value_or(0);
    return KeptFeatures{std::move(*loaded), QDateTime::fromMSecsSinceEpoch(savedAt, Qt::UTC)};
}

QByteArray keptFeaturesFile(const QString& clientKey, const QDateTime& savedAt, const QByteArray& body)
{
    const QJsonObject kept{{kCacheClientKey, clientKey},
                           {kCacheSavedAt, double(savedAt.toMSecsSinceEpoch())},
                           {kCachePayload, QString::fromUtf8(body)}};
    return QJsonDocument(kept).toJson(QJsonDocument::Compact);
}

struct GrowthBookClient::State
{
    FeatureFlagClientOptions options;
    fdn::Clock* clock = nullptr;
    QUrl url;
    QJsonObject attributes;
    QJsonObject features;
    // Wall time at which the features held were fetched; none before the first good answer.
    std::optional<QDateTime> fetchedAt;
    std::optional<fdn::UptimeInstant> lastAttempt;
    std::set<QString> trackedAssignments;
    std::unique_ptr<QNetworkAccessManager> network;
    QPointer<QNetworkReply> reply;
    std::shared_ptr<FetchOutcome> outcome;
    bool closing = false;

    bool isStale() const
    {
        if (!fetchedAt)
            return true;
        return fetchedAt->msecsTo(clock->wallNow()) >= qint64(options.cacheTtl.count()) * 1000;
    }

    void callBack(const std::optional<FeatureFlagClientError>& error) const
    {
        if (error)
            FDN_LOG(clientLogger(), fdn::LogLevel::notice,
                    QStringLiteral("Feature fetch failed: ") + error->typeName() + QStringLiteral(" ")
                        + error->message());
        if (options.refreshCallback)
            options.refreshCallback(error);
    }

    void loadCache()
    {
        if (options.cacheFilePath.isEmpty())
            return;
        QFile file(options.cacheFilePath);
        if (!file.open(QIODevice::ReadOnly) || file.size() > options.maxResponseBytes * 2)
            return;
        auto kept = readKeptFeatures(file.readAll(), options.clientKey, options.decryptionKey);
        if (!kept)
            return;
        features = std::move(kept->features);
        fetchedAt = kept->fetchedAt;
    }

    void saveCache(const QByteArray& body) const
    {
        if (options.cacheFilePath.isEmpty())
            return;
        if (!fdn::files::makePrivateFolder(QFileInfo(options.cacheFilePath).absolutePath())
            || !fdn::files::writePrivateFile(options.cacheFilePath,
                                             keptFeaturesFile(options.clientKey, *fetchedAt, body)))
            FDN_LOG(clientLogger(), fdn::LogLevel::notice, QStringLiteral("Could not keep the fetched features"));
    }
};

GrowthBookClient::GrowthBookClient(FeatureFlagClientOptions options) : m_state(std::make_shared<State>())
{
    State& s = *m_state;
    s.options = std::move(options);
    s.clock = s.options.clock ? s.options.clock : &fdn::defaultClock();
    s.url = featuresUrl(s.options.apiHost, s.options.clientKey);
    s.attributes = s.options.attributes;
    s.loadCache();
    if (s.options.backgroundSync && s.isStale())
        refresh();
}

GrowthBookClient::~GrowthBookClient()
{
    State& s = *m_state;
    s.closing = true;
    if (s.outcome)
        s.outcome->timer.cancel();
    if (s.reply)
        s.reply->abort();
    s.network.reset();
}

QUrl GrowthBookClient::featuresUrl(const QString& apiHost, const QString& clientKey)
{
    QUrl url(apiHost.trimmed());
    const QString scheme = url.scheme();
    if (clientKey.isEmpty() || !url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/api/features/") + clientKey);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QString GrowthBookClient::defaultCacheFilePath()
{
    return fdn::paths::cachesDirectory() + QLatin1Char('/') + fdn::Bundle::identifier()
        + QStringLiteral("/GrowthBook/features.json");
}

QJsonValue GrowthBookClient::featureValue(const QString& key, const QJsonValue& defaultValue)
{
    State& s = *m_state;
    if (s.options.backgroundSync && s.isStale()
        && (!s.lastAttempt || s.clock->uptimeNow() - *s.lastAttempt >= s.options.cacheTtl))
        refresh();

    const FeatureEvaluation evaluation = evaluateFeature(key, s.features, s.attributes);
    if (evaluation.experiment && evaluation.experimentResult && s.options.trackingCallback) {
        const FeatureFlagExperimentResult& result = *evaluation.experimentResult;
        // Once per user, experiment and variation, as the service's SDKs report assignments.
        const QString assignment = result.hashAttribute + QLatin1Char('\n') + result.hashValue + QLatin1Char('\n')
            + evaluation.experiment->key + QLatin1Char('\n') + QString::number(result.variationId);
        if (s.trackedAssignments.insert(assignment).second)
            s.options.trackingCallback(*evaluation.experiment, result);
    }
    if (evaluation.source == FeatureEvaluation::Source::unknownFeature)
        return defaultValue;
    return evaluation.value;
}

void GrowthBookClient::setAttributes(const QJsonObject& attributes)
{
    m_state->attributes = attributes;
}

void GrowthBookClient::refresh()
{
    State& s = *m_state;
    if (s.reply)
        return; // the fetch in flight answers this request too
    s.lastAttempt = s.clock->uptimeNow();
    const std::weak_ptr<State> weak = m_state;

    const bool refused = !s.url.isEmpty() && !fdn::mayReachLoopbackPeer(s.url);
    if (s.url.isEmpty() || refused) {
        FeatureFlagClientError error = refused
            // Refused as well when nothing listens there: the guard's own warning says which.
            ? FeatureFlagClientError(Kind::network, QStringLiteral("no listener of this user's at that address"))
            : FeatureFlagClientError(Kind::notConfigured, QStringLiteral("no client key or no usable host configured"));
        auto report = [weak, error] {
            if (const auto state = weak.lock(); state && !state->closing)
                state->callBack(error);
        };
        if (fdn::Executor* executor = fdn::Executor::current())
            executor->post(std::move(report));
        else
            report();
        return;
    }

    if (!s.network)
        s.network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(s.url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = s.network->get(request);
    s.reply = reply;
    auto outcome = std::make_shared<FetchOutcome>();
    s.outcome = outcome;
    const qint64 cap = s.options.maxResponseBytes;

    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, outcome, cap](qint64 received, qint64 total) {
        if (received > cap || total > cap) {
            outcome->tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak, reply, outcome] {
        outcome->timer.cancel();
        reply->deleteLater();
        const auto state = weak.lock();
        if (!state || state->closing)
            return;
        state->reply = nullptr;
        state->outcome.reset();
        // Its network thread ends with it: the next fetch is a time-to-live away, and an idle
        // program keeps no thread for it meanwhile. Deleted later: this reply is its child.
        state->network.release()->deleteLater();

        std::optional<FeatureFlagClientError> error;
        QByteArray body;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (outcome->timedOut) {
            error.emplace(Kind::timedOut, QStringLiteral("no complete answer within the time-out"));
        } else if (outcome->tooLarge) {
            error.emplace(Kind::responseTooLarge, QStringLiteral("the answer passed the size cap"));
        } else if (!status.isValid()) {
            // The reply's own text names the address: keep only the error's number.
            error.emplace(Kind::network, QStringLiteral("network error %1").arg(int(reply->error())));
        } else if (status.toInt() < 200 || status.toInt() >= 300) {
            error.emplace(Kind::httpStatus, QStringLiteral("HTTP status %1").arg(status.toInt()), status.toInt());
        } else {
            body = reply->readAll();
            if (body.size() > state->options.maxResponseBytes) {
                error.emplace(Kind::responseTooLarge, QStringLiteral("the answer passed the size cap"));
            } else {
                auto parsed = parseFeaturePayload(body, state->options.decryptionKey);
                if (auto* problem = std::get_if<FeatureFlagClientError>(&parsed))
                    error = *problem;
                else
                    state->features = std::get<QJsonObject>(std::move(parsed));
            }
        }
        if (!error) {
            state->fetchedAt = state->clock->wallNow();
            state->saveCache(body);
        }
        state->callBack(error);
    });

    outcome->timer = s.clock->after(s.options.requestTimeout, [outcome, target = QPointer<QNetworkReply>(reply)] {
        if (!target || target->isFinished())
            return;
        outcome->timedOut = true;
        target->abort();
    });
}

FeatureFlagClientFactory growthBookClientFactory()
{
    return [](FeatureFlagClientOptions options) -> std::unique_ptr<FeatureFlagClient> {
        return std::make_unique<GrowthBookClient>(std::move(options));
    };
}

} // namespace Platform
