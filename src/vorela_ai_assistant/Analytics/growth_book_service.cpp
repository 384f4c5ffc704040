#include "Analytics/growth_book_service.h"

#include "OnlineServices/FeatureFlags/growth_book_client.h"
#include "Platform/ProcessInfo/process_info_source.h"

#include "Foundation/actor.h"
#include "Foundation/bundle.h"
#include "LoggingSupport/logging_bootstrap.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>
#include <limits>

namespace vorela {
namespace {

using Snapshot = GrowthBookFeatureResolutionSnapshot;
using ValueSource = Snapshot::ValueSource;

constexpr std::chrono::seconds kCacheTimeToLive{60};

// "experiment_assigned" → "Experiment Assigned", the form product-analytics event names take.
QString analyticsEventName(QStringView snakeCase)
{
    QStringList words;
    for (const QStringView word : snakeCase.split(QLatin1Char('_'), Qt::SkipEmptyParts))
        words.append(word.left(1).toString().toUpper() + word.mid(1).toString());
    return words.join(QLatin1Char(' '));
}

QString remoteValueKind(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::Object:
        return QStringLiteral("dictionary");
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    }
    return QStringLiteral("unknown");
}

// A remote Boolean counts as 1 or 0 wherever a number is declared.
std::optional<double> numberOf(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble();
    if (value.isBool())
        return value.toBool() ? 1.0 : 0.0;
    return std::nullopt;
}

std::optional<QJsonObject> convertDictionary(const QJsonValue& value);

// Null elements, elements of other kinds and dictionaries that do not convert are left out.
QJsonArray convertArray(const QJsonArray& array)
{
    QJsonArray converted;
    for (const QJsonValue& element : array) {
        switch (element.type()) {
        case QJsonValue::Bool:
        case QJsonValue::Double:
        case QJsonValue::String:
            converted.append(element);
            break;
        case QJsonValue::Array:
            converted.append(convertArray(element.toArray()));
            break;
        case QJsonValue::Object:
            if (auto dictionary = convertDictionary(element))
                converted.append(*dictionary);
            break;
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            break;
        }
    }
    return converted;
}

// Through JSON text and back, as plain values; null members stay as null markers.
std::optional<QJsonObject> convertDictionary(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QByteArray text = QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        return std::nullopt;
    return parsed.object();
}

qint64 truncatedInteger(double number)
{
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (std::isnan(number))
        return 0;
    if (number >= limit)
        return std::numeric_limits<qint64>::max();
    if (number <= -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(std::trunc(number));
}

template<typename T>
std::optional<T> convert(const QJsonValue& remote, RemoteFeatureValueType declared);

template<>
std::optional<bool> convert<bool>(const QJsonValue& remote, RemoteFeatureValueType declared)
{
    if (declared == RemoteFeatureValueType::bool_ && remote.isBool())
        return remote.toBool();
    if (declared == RemoteFeatureValueType::number) {
        const auto number = numberOf(remote);
        if (number && *number == 1)
            return true;
        if (number && *number == 0)
            return false;
    }
    return std::nullopt;
}

template<>
std::optional<qint64> convert<qint64>(const QJsonValue& remote, RemoteFeatureValueType declared)
{
    if (declared != RemoteFeatureValueType::number)
        return std::nullopt;
    const auto number = numberOf(remote);
    return number ? std::optional<qint64>(truncatedInteger(*number)) : std::nullopt;
}

template<>
std::optional<double> convert<double>(const QJsonValue& remote, RemoteFeatureValueType declared)
{
    if (declared != RemoteFeatureValueType::number)
        return std::nullopt;
    return numberOf(remote);
}

template<>
std::optional<QString> convert<QString>(const QJsonValue& remote, RemoteFeatureValueType declared)
{
    if (declared != RemoteFeatureValueType::string || !remote.isString())
        return std::nullopt;
    return remote.toString();
}

template<>
std::optional<QStringList> convert<QStringList>(const QJsonValue& remote, RemoteFeatureValueType declared)
{
    if (declared != RemoteFeatureValueType::array || !remote.isArray())
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue& element : convertArray(remote.toArray())) {
        if (!element.isString())
            return std::nullopt;
        strings.append(element.toString());
    }
    return strings;
}

template<>
std::optional<RemoteFeatureDictionary> convert<RemoteFeatureDictionary>(const QJsonValue& remote,
                                                                        RemoteFeatureValueType declared)
{
    if (declared != RemoteFeatureValueType::dictionary)
        return std::nullopt;
    return convertDictionary(remote);
}

fdn::SerialQueue makeSdkQueue(std::shared_ptr<fdn::EventLoopThread> sharedThread)
{
    const QString name = QStringLiteral("com.vorela.growthbook");
    if (sharedThread)
        return fdn::SerialQueue(name, std::move(sharedThread));
    return fdn::SerialQueue(name);
}

template<typename T>
struct Resolution
{
    T value;
    Snapshot snapshot;
};

} // namespace

// The client and what it is made from; shared with the blocks queued for it, which may outlive
// the service by a moment.
struct GrowthBookService::Sdk
{
    std::atomic<bool> serviceAlive{true};
    Platform::FeatureFlagClientFactory factory;
    Platform::FeatureFlagClientOptions options;
    std::unique_ptr<Platform::FeatureFlagClient> client;

    // On the queue only: made at the first use, from the build configuration.
    Platform::FeatureFlagClient& get()
    {
        if (!client) {
            options.apiHost = fdn::Bundle::configValue(QStringLiteral("GROWTHBOOK_CLIENT_CDN"));
            options.clientKey = fdn::Bundle::configValue(QStringLiteral("GROWTHBOOK_CLIENT_ID"));
            options.decryptionKey = fdn::Bundle::configValue(QStringLiteral("GROWTHBOOK_ENCRYPTION_KEY"));
            client = factory(options);
        }
        return *client;
    }

    template<typename T>
    Resolution<T> resolve(const RemoteFeatureDefinition<T>& definition)
    {
        const QJsonValue remote = get().featureValue(definition.key, QJsonValue(QJsonValue::Null));
        const std::optional<T> converted = convert<T>(remote, definition.valueType);
        Resolution<T> resolution{converted.value_or(definition.defaultValue), {}};
        Snapshot& snapshot = resolution.snapshot;
        snapshot.featureKey = definition.key;
        snapshot.featureType = rawValue(definition.valueType);
        snapshot.valueSource = converted                ? ValueSource::remote
            : (remote.isNull() || remote.isUndefined()) ? ValueSource::default_
                                                        : ValueSource::defaultTypeMismatch;
        snapshot.remoteValueKind = remoteValueKind(remote);
        snapshot.sticky = definition.sticky;
        return resolution;
    }
};

GrowthBookHostInfo GrowthBookHostInfo::current()
{
    GrowthBookHostInfo info;
    const QLocale locale = QLocale::system();
    // The C locale names no language: counts as none, like an empty list.
    for (const QString& language : locale.uiLanguages()) {
        if (language != QLatin1String("C") && language != QLatin1String("POSIX"))
            info.preferredLanguages.append(language);
    }
    if (locale.territory() != QLocale::AnyTerritory) {
        const QString code = QLocale::territoryToCode(locale.territory());
        if (!code.isEmpty())
            info.regionId = code;
    }
    if (const QString version = fdn::Bundle::version(); !version.isEmpty())
        info.appVersion = version;
    if (const QString build = fdn::Bundle::buildNumber(); !build.isEmpty())
        info.buildNumber = build;
    const auto os = Platform::systemProcessInfo().operatingSystemVersion();
    info.osVersion = QStringLiteral("%1.%2.%3").arg(os.major).arg(os.minor).arg(os.patch);
    return info;
}

std::shared_ptr<GrowthBookService> GrowthBookService::create(
    std::shared_ptr<UserAttributesProvider> userAttributesProvider,
    std::shared_ptr<GrowthBookServiceTelemetryReporter> telemetryReporter, AnalyticsServiceResolver analyticsService,
    Environment environment)
{
    auto service = std::make_shared<GrowthBookService>(Passkey{}, std::move(userAttributesProvider),
                                                       std::move(telemetryReporter), std::move(analyticsService),
                                                       std::move(environment));
    // Both callbacks arrive on the client's queue; their handling belongs to the main thread.
    const std::weak_ptr<GrowthBookService> weak = service;
    service->m_sdk->options.refreshCallback = [weak](const std::optional<Platform::FeatureFlagClientError>& error) {
        fdn::mainExecutor().post([weak, error] {
            if (const auto self = weak.lock())
                self->handleRefreshEnd(error);
        });
    };
    service->m_sdk->options.trackingCallback =
        [weak](const Platform::FeatureFlagExperiment& experiment, const Platform::FeatureFlagExperimentResult& result) {
        fdn::mainExecutor().post([weak, key = experiment.key, variation = result.variationKey] {
            if (const auto self = weak.lock())
                self->handleExperimentAssignment(key, variation);
        });
    };
    service->startRefreshSubscription();
    return service;
}

GrowthBookService::GrowthBookService(Passkey, std::shared_ptr<UserAttributesProvider> userAttributesProvider,
                                     std::shared_ptr<GrowthBookServiceTelemetryReporter> telemetryReporter,
                                     AnalyticsServiceResolver analyticsService, Environment environment)
    : m_sdk(std::make_shared<Sdk>())
    , m_sdkQueue(makeSdkQueue(std::move(environment.sharedThread)))
    , m_logger(environment.logger
                   ? *environment.logger
                   : fdn::Logger(LoggingSupport::LogLabel::qualified(QStringLiteral("GrowthBookService"))))
    , m_telemetryReporter(std::move(telemetryReporter))
    , m_analyticsServiceResolver(std::move(analyticsService))
    , m_userAttributesProvider(std::move(userAttributesProvider))
    , m_hostInfo(environment.hostInfo ? std::move(environment.hostInfo)
                                      : std::function<GrowthBookHostInfo()>(&GrowthBookHostInfo::current))
{
    fdn::MainActor::assertIsolated();
    if (!m_telemetryReporter)
        m_telemetryReporter = std::make_shared<GrowthBookServiceTelemetryReporter>();
    m_initialAttributes = defaultAttributes();

    m_sdk->factory = environment.clientFactory ? std::move(environment.clientFactory)
                                               : Platform::growthBookClientFactory();
    Platform::FeatureFlagClientOptions& options = m_sdk->options;
    options.attributes = m_initialAttributes;
    options.backgroundSync = true;
    options.cacheTtl = kCacheTimeToLive;
    options.cacheFilePath = environment.cacheFilePath.isEmpty() ? Platform::GrowthBookClient::defaultCacheFilePath()
                                                                : environment.cacheFilePath;
}

GrowthBookService::~GrowthBookService()
{
    for (const auto& subscription : m_subscriptions)
        subscription.cancel();
    m_sdk->serviceAlive = false;
    // The client lives on the queue: it goes there, before the queue stops.
    m_sdkQueue.async([sdk = m_sdk] { sdk->client.reset(); });
}

QJsonObject GrowthBookService::defaultAttributes() const
{
    const GrowthBookHostInfo host = m_hostInfo();
    QJsonObject attributes;
    attributes.insert(QStringLiteral("language"),
                      host.preferredLanguages.isEmpty() ? QStringLiteral("en") : host.preferredLanguages.first());
    if (const auto id = m_userAttributesProvider->userId())
        attributes.insert(QStringLiteral("id"), *id);
    attributes.insert(QStringLiteral("loggedIn"), m_userAttributesProvider->isLoggedIn());
    if (const auto email = m_userAttributesProvider->email())
        attributes.insert(QStringLiteral("email"), *email);
    if (host.regionId)
        attributes.insert(QStringLiteral("regionId"), *host.regionId);
    // The flag service's rules know the client by these names and values: they stay as it expects.
    attributes.insert(QStringLiteral("macos_app_version"), host.appVersion.value_or(QStringLiteral("unknown")));
    attributes.insert(QStringLiteral("macos_build_number"), host.buildNumber.value_or(QStringLiteral("unknown")));
    attributes.insert(QStringLiteral("macos_version"), host.osVersion);
    attributes.insert(QStringLiteral("platform"), QStringLiteral("macos"));
    return attributes;
}

void GrowthBookService::setUserAttributesProvider(std::shared_ptr<UserAttributesProvider> provider)
{
    fdn::MainActor::assertIsolated();
    m_userAttributesProvider = std::move(provider);
}

void GrowthBookService::startRefreshSubscription()
{
    fdn::MainActor::assertIsolated();
    auto changes = m_userAttributesProvider->attributesDidChange();
    auto follow = [weak = weak_from_this(),
                   changes = std::move(changes)](std::stop_token token) mutable -> QCoro::Task<void> {
        while (auto change = co_await changes.next(token)) {
            fdn::mainExecutor().post([weak] {
                if (const auto self = weak.lock())
                    self->refreshRemoteFeatures();
            });
        }
    };
    m_subscriptions.push_back(fdn::spawn(fdn::mainExecutor(), std::move(follow)));
}

void GrowthBookService::refreshRemoteFeatures()
{
    fdn::MainActor::assertIsolated();
    m_isInSyncWithRemote = false;
    const QJsonObject attributes = defaultAttributes();
    m_sdkQueue.async([sdk = m_sdk, attributes] {
        if (sdk->serviceAlive)
            sdk->get().setAttributes(attributes);
    });
    m_featuresRefreshSubject.send(FeaturesRefreshEvent{});
    m_sdkQueue.async([sdk = m_sdk] {
        if (sdk->serviceAlive)
            sdk->get().refresh();
    });
}

void GrowthBookService::markSynced()
{
    fdn::MainActor::assertIsolated();
    m_isInSyncWithRemote = true;
    m_syncedSubject.send(std::monostate{});
}

template<typename T>
T GrowthBookService::lookup(const RemoteFeatureDefinition<T>& definition)
{
    fdn::MainActor::assertIsolated();
    if (definition.sticky) {
        std::lock_guard lock(m_stickyCacheLock);
        if (const auto kept = m_stickyCache.constFind(definition.key); kept != m_stickyCache.constEnd()) {
            if (const T* value = std::get_if<T>(&*kept))
                return *value;
        }
    }
    Sdk& sdk = *m_sdk;
    Resolution<T> resolution = m_sdkQueue.sync([&sdk, &definition] { return sdk.resolve(definition); });
    m_telemetryReporter->reportFeatureResolution(resolution.snapshot);
    if (definition.sticky) {
        std::lock_guard lock(m_stickyCacheLock);
        m_stickyCache.insert(definition.key, StickyValue(std::in_place_type<T>, resolution.value));
    }
    return std::move(resolution.value);
}

void GrowthBookService::handleRefreshEnd(const std::optional<Platform::FeatureFlagClientError>& error)
{
    if (error) {
        GrowthBookServiceTelemetryRecord record;
        record.level = GrowthBookServiceTelemetryLevel::error;
        record.message = QStringLiteral("GrowthBook remote refresh failed");
        record.attributes.emplace(QStringLiteral("error_type"), error->typeName());
        m_telemetryReporter->sink(record);
        return;
    }
    m_featuresRefreshSubject.send(FeaturesRefreshEvent{});
    if (!m_isInSyncWithRemote) {
        m_isInSyncWithRemote = true;
        m_logger.info("GrowthBook synced with remote");
    }
}

void GrowthBookService::handleExperimentAssignment(const QString& experimentKey, const QString& variationKey)
{
    QString variant = variationKey;
    if (variationKey == QLatin1String("1"))
        variant = QStringLiteral("true");
    else if (variationKey == QLatin1String("0"))
        variant = QStringLiteral("false");
    m_telemetryReporter->reportExperimentAssignment(experimentKey, variant);

    if (!m_analyticsService && m_analyticsServiceResolver)
        m_analyticsService = m_analyticsServiceResolver();
    if (!m_analyticsService)
        return;
    const std::map<QString, AnalyticsValue> parameters{
        {QStringLiteral("experiment_key"), AnalyticsValue(experimentKey)},
        {QStringLiteral("variant"), AnalyticsValue(variant)}};
    m_analyticsService->logRawEvent(analyticsEventName(u"experiment_assigned"), parameters);
}

} // namespace vorela
