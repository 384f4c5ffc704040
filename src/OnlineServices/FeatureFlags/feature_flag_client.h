#pragma once

// The remote feature-flag client the flag service drives: it holds the features last fetched
// from the flag service, evaluates them on this machine for the attributes it was given, and
// reports experiment assignments and the end of each fetch through two callbacks. A lookup
// never touches the network; it answers with what the client holds at that moment.

#include "Foundation/clock.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace Platform {

// Why a fetch of the features failed. The features held before stay in force.
class FeatureFlagClientError
{
public:
    enum class Kind {
        notConfigured, // no client key or no usable host: nothing was requested
        network, // no HTTP answer: refused, reset, name lookup, TLS
        timedOut, // no complete answer within the request time-out
        httpStatus, // an answer outside 2xx
        responseTooLarge, // the answer passed the size cap and was dropped
        malformedPayload, // not the features document (HTML, truncated JSON, wrong types, error body)
        missingDecryptionKey, // the features came encrypted and no key is configured
        decryptionFailed, // the key did not open the encrypted features
    };

    FeatureFlagClientError(Kind kind, QString message, int httpStatus = 0)
        : m_kind(kind)
        , m_message(std::move(message))
        , m_httpStatus(httpStatus)
    {
    }

    Kind kind() const { return m_kind; }
    // For the log; never holds the request's address or any payload.
    const QString& message() const { return m_message; }
    int httpStatus() const { return m_httpStatus; }
    // A stable name of the failure's type, "FeatureFlagClientError." followed by the kind.
    QString typeName() const;

private:
    Kind m_kind;
    QString m_message;
    int m_httpStatus;
};

QString featureFlagClientErrorKindName(FeatureFlagClientError::Kind kind);

struct FeatureFlagExperiment
{
    QString key;
};

struct FeatureFlagExperimentResult
{
    int variationId = -1;
    // The variation's key from the experiment's metadata, else its index in decimal.
    QString variationKey;
    QJsonValue value;
    QString hashAttribute;
    QString hashValue;
};

using FeatureFlagRefreshCallback = std::function<void(const std::optional<FeatureFlagClientError>& error)>;
using FeatureFlagExperimentCallback =
    std::function<void(const FeatureFlagExperiment& experiment, const FeatureFlagExperimentResult& result)>;

// Targeting and experiment rules are always evaluated on this machine, and requests carry no
// headers of ours: the service learns nothing of the attributes.
struct FeatureFlagClientOptions
{
    // Scheme and host (and port) of the features endpoint, "<apiHost>/api/features/<clientKey>".
    QString apiHost;
    QString clientKey;
    // Base64 of the 128-bit key of encrypted feature payloads; empty when none is configured.
    QString decryptionKey;
    QJsonObject attributes;
    // Called on the client's thread, during the lookup that assigned the experiment.
    FeatureFlagExperimentCallback trackingCallback;
    // Called on the client's thread when a fetch ends: no error on success.
    FeatureFlagRefreshCallback refreshCallback;
    // Keeps the features fresh on its own: a lookup that finds them older than the cache
    // time-to-live starts a fetch in the background (at most one per time-to-live).
    bool backgroundSync = true;
    std::chrono::seconds cacheTtl{60};

    // Where the last good answer is kept between launches; empty keeps nothing.
    QString cacheFilePath;
    std::chrono::milliseconds requestTimeout{30000};
    qint64 maxResponseBytes = 4 * 1024 * 1024;
    // Time-outs and the age of the features; the process's default clock when null.
    fdn::Clock* clock = nullptr;
};

// Used from one thread only, the one it was made on, which must run an event loop and an
// executor (a serial queue or the main thread).
class FeatureFlagClient
{
public:
    virtual ~FeatureFlagClient() = default;

    // The feature's value for the current attributes; `defaultValue` when the client knows no
    // such feature. Null when the feature is known but has no value.
    virtual QJsonValue featureValue(const QString& key, const QJsonValue& defaultValue) = 0;
    // Later evaluations use these attributes.
    virtual void setAttributes(const QJsonObject& attributes) = 0;
    // Fetches the features again; the refresh callback tells how it ended.
    virtual void refresh() = 0;
};

using FeatureFlagClientFactory = std::function<std::unique_ptr<FeatureFlagClient>(FeatureFlagClientOptions options)>;

} // namespace Platform
