#pragma once

// How every subsystem reads a remote feature flag: a definition (key, declared value type,
// default, sticky) handed to the values source, which answers at once with the value the flag
// client holds, or with the default.

#include "Foundation/value.h"
#include "Telemetry/raw_value_names.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <variant>

namespace vorela {

enum class RemoteFeatureValueType : quint8 { number, string, bool_, array, dictionary, data };
constexpr std::array<std::string_view, 6> fdnRawValues(const RemoteFeatureValueType*)
{
    return {"number", "string", "bool", "array", "dictionary", "data"};
}

// A dictionary flag holds plain JSON values; null members stay as null markers.
using RemoteFeatureDictionary = QJsonObject;

template<typename T>
struct RemoteFeatureDefinition
{
    QString key;
    RemoteFeatureValueType valueType;
    T defaultValue;
    // The first value resolved in the process stays in force until it ends.
    bool sticky = false;
};

// A value-less event: flag values may have changed.
using FeaturesRefreshEvent = std::monostate;

class FeatureFlagValuesSource
{
public:
    virtual ~FeatureFlagValuesSource() = default;

    // Fires after every refresh; never fails, never completes.
    virtual fdn::Subject<FeaturesRefreshEvent>& featuresRefreshPublisher() = 0;

    // Typed lookups; main thread only; never fail.
    virtual bool value(const RemoteFeatureDefinition<bool>& definition) = 0;
    virtual qint64 value(const RemoteFeatureDefinition<qint64>& definition) = 0;
    virtual double value(const RemoteFeatureDefinition<double>& definition) = 0;
    virtual QString value(const RemoteFeatureDefinition<QString>& definition) = 0;
    virtual QStringList value(const RemoteFeatureDefinition<QStringList>& definition) = 0;
    virtual RemoteFeatureDictionary value(const RemoteFeatureDefinition<RemoteFeatureDictionary>& definition) = 0;
};

class RemoteFeatures
{
public:
    explicit RemoteFeatures(std::shared_ptr<FeatureFlagValuesSource> valuesSource)
        : m_valuesSource(std::move(valuesSource))
    {
    }

    const std::shared_ptr<FeatureFlagValuesSource>& valuesSource() const { return m_valuesSource; }

    template<typename T>
    T value(const RemoteFeatureDefinition<T>& definition) const
    {
        return m_valuesSource->value(definition);
    }

    // The catalogue of every flag the system reads.
    static const RemoteFeatureDefinition<bool> grammarPolishEnabled;
    static const RemoteFeatureDefinition<bool> grammarPolishAmbientRailEnabled;
    static const RemoteFeatureDefinition<bool> grammarPolishPrefetchEnabled;
    static const RemoteFeatureDefinition<bool> dictationCaptureV2Enabled;
    static const RemoteFeatureDefinition<qint64> dictationCaptureV2WindowSeconds;
    static const RemoteFeatureDefinition<bool> backendVADUIEventsEnabled;
    static const RemoteFeatureDefinition<double> sentryTracesSampleRate;
    static const RemoteFeatureDefinition<QString> sentryLogsEnabled;
    static const RemoteFeatureDefinition<QString> sentryLogsMinLevel;
    static const RemoteFeatureDefinition<QStringList> sentryLogDropPrefixes;
    static const RemoteFeatureDefinition<RemoteFeatureDictionary> appHealthConfig;

private:
    std::shared_ptr<FeatureFlagValuesSource> m_valuesSource;
};

} // namespace vorela
