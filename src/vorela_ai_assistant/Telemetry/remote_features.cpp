#include "Telemetry/remote_features.h"

namespace vorela {

// The flag service knows these features by their keys as written: they stay as it expects.
const RemoteFeatureDefinition<bool> RemoteFeatures::grammarPolishEnabled{QStringLiteral("macos_grammar_polish_enabled"),
                                                                         RemoteFeatureValueType::bool_, false, false};
const RemoteFeatureDefinition<bool> RemoteFeatures::grammarPolishAmbientRailEnabled{
    QStringLiteral("macos_grammar_polish_ambient_rail_enabled"), RemoteFeatureValueType::bool_, false, false};
const RemoteFeatureDefinition<bool> RemoteFeatures::grammarPolishPrefetchEnabled{
    QStringLiteral("macos_grammar_polish_prefetch_enabled"), RemoteFeatureValueType::bool_, false, false};
const RemoteFeatureDefinition<bool> RemoteFeatures::dictationCaptureV2Enabled{
    QStringLiteral("macos_dictation_capture_v2_enabled"), RemoteFeatureValueType::bool_, false, false};
const RemoteFeatureDefinition<qint64> RemoteFeatures::dictationCaptureV2WindowSeconds{
    QStringLiteral("macos_dictation_capture_v2_window_seconds"), RemoteFeatureValueType::number, 60, false};
const RemoteFeatureDefinition<bool> RemoteFeatures::backendVADUIEventsEnabled{
    QStringLiteral("macos_backend_vad_ui_events_enabled"), RemoteFeatureValueType::bool_, true, false};
const RemoteFeatureDefinition<double> RemoteFeatures::sentryTracesSampleRate{
    QStringLiteral("macos_sentry_traces_sample_rate"), RemoteFeatureValueType::number, -1.0, true};
const RemoteFeatureDefinition<QString> RemoteFeatures::sentryLogsEnabled{
    QStringLiteral("macos_sentry_logs_enabled"), RemoteFeatureValueType::string, QString(), true};
const RemoteFeatureDefinition<QString> RemoteFeatures::sentryLogsMinLevel{
    QStringLiteral("macos_sentry_logs_min_level"), RemoteFeatureValueType::string, QString(), true};
const RemoteFeatureDefinition<QStringList> RemoteFeatures::sentryLogDropPrefixes{
    QStringLiteral("macos_sentry_log_drop_prefixes"), RemoteFeatureValueType::array, QStringList(), true};
const RemoteFeatureDefinition<RemoteFeatureDictionary> RemoteFeatures::appHealthConfig{
    QStringLiteral("macos_app_health_config"), RemoteFeatureValueType::dictionary, RemoteFeatureDictionary(), false};

} // namespace vorela
