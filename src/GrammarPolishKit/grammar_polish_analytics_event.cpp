#include "GrammarPolishKit/grammar_polish_analytics_event.h"

namespace GrammarPolishKit {

namespace {

using Event = GrammarPolishAnalyticsEvent;
using Properties = QHash<QString, QString>;

QString boolean(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString languageOrNull(const std::optional<GrammarPolishTranslationLanguage>& language)
{
    return language ? GrammarPolishTranslationLanguages::code(*language) : QStringLiteral("null");
}

Event make(GrammarPolishAnalyticEvent event, Properties properties)
{
    return Event{fdn::rawValue(event), std::move(properties)};
}

// Optional keys never replace a fixed one.
void addOptional(Properties& properties, const QString& key, const std::optional<QString>& value)
{
    if (value && !properties.contains(key))
        properties.insert(key, *value);
}

const QString kSession = QStringLiteral("polish_session_id");
const QString kHost = QStringLiteral("host_app_platform");
const QString kMode = QStringLiteral("mode");
const QString kLength = QStringLiteral("length_bucket");

} // namespace

GrammarPolishCancelReason GrammarPolishCancelReason::dismissed(GrammarPolishDismissReason reason)
{
    GrammarPolishCancelReason result(Kind::dismissed);
    result.m_dismissReason = reason;
    return result;
}

GrammarPolishCancelReason::GrammarPolishCancelReason(Kind kind) : m_kind(kind) {}

QString GrammarPolishCancelReason::analyticsValue() const
{
    switch (m_kind) {
    case Kind::dismissed:
        return m_dismissReason ? fdn::rawValue(*m_dismissReason) : QStringLiteral("unknown");
    case Kind::modeSwitch:
        return QStringLiteral("mode_switch");
    case Kind::accepted:
        return QStringLiteral("accepted");
    case Kind::customInstruction:
        return QStringLiteral("custom_instruction");
    case Kind::teardown:
        return QStringLiteral("teardown");
    case Kind::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

namespace GrammarPolishApplyStrategies {

GrammarPolishApplyStrategy strategy(AccessibilityKit::AXAppFamily family)
{
    using AccessibilityKit::AXAppFamily;
    switch (family) {
    case AXAppFamily::chromiumBrowser:
    case AXAppFamily::electron:
    case AXAppFamily::terminal:
        return GrammarPolishApplyStrategy::pasteFirst;
    case AXAppFamily::nativeAppKit:
    case AXAppFamily::safariWebKit:
    case AXAppFamily::firefox:
    case AXAppFamily::office:
    case AXAppFamily::unknown:
        break;
    }
    return GrammarPolishApplyStrategy::axSetFirst;
}

GrammarPolishApplyStrategy strategy(const std::optional<QString>& bundleId)
{
    return strategy(AccessibilityKit::AXAppFamilyRegistry::family(bundleId));
}

} // namespace GrammarPolishApplyStrategies

Event Event::railShown(const QString& hostAppPlatform, const QString& lengthBucket, const QString& sampleRate)
{
    return make(GrammarPolishAnalyticEvent::railShown,
                {{kHost, hostAppPlatform}, {kLength, lengthBucket}, {QStringLiteral("sample_rate"), sampleRate}});
}

Event Event::suggestionShown(const QString& sessionId, const QString& hostAppPlatform, Mode defaultMode,
                             const QString& lengthBucket, bool isFirstPolish, GrammarPolishTrigger trigger,
                             bool railShownSampled)
{
    return make(GrammarPolishAnalyticEvent::suggestionShown,
                {{kSession, sessionId},
                 {kHost, hostAppPlatform},
                 {QStringLiteral("default_mode"), fdn::rawValue(defaultMode)},
                 {kLength, lengthBucket},
                 {QStringLiteral("is_first_polish"), boolean(isFirstPolish)},
                 {QStringLiteral("trigger"), fdn::rawValue(trigger)},
                 {QStringLiteral("rail_shown_sampled"), boolean(railShownSampled)}});
}

Event Event::cardOpened(const QString& sessionId, const QString& hostAppPlatform, GrammarPolishEntryPoint entryPoint,
                        GrammarPolishTrigger trigger, bool railShownSampled)
{
    return make(GrammarPolishAnalyticEvent::cardOpened,
                {{kSession, sessionId},
                 {kHost, hostAppPlatform},
                 {QStringLiteral("entry_point"), fdn::rawValue(entryPoint)},
                 {QStringLiteral("trigger"), fdn::rawValue(trigger)},
                 {QStringLiteral("rail_shown_sampled"), boolean(railShownSampled)}});
}

Event Event::modeSelected(const QString& sessionId, const QString& hostAppPlatform, Mode mode,
                          std::optional<Mode> previousMode)
{
    return make(
        GrammarPolishAnalyticEvent::modeSelected,
        {{kSession, sessionId},
         {kHost, hostAppPlatform},
         {kMode, fdn::rawValue(mode)},
         {QStringLiteral("previous_mode"), previousMode ? fdn::rawValue(*previousMode) : QStringLiteral("null")}});
}

Event Event::translateLanguageChanged(const QString& sessionId, const QString& hostAppPlatform, Language language,
                                      std::optional<Language> previousLanguage)
{
    return make(GrammarPolishAnalyticEvent::translateLanguageChanged,
                {{kSession, sessionId},
                 {kHost, hostAppPlatform},
                 {QStringLiteral("target_language"), GrammarPolishTranslationLanguages::code(language)},
                 {QStringLiteral("previous_language"), languageOrNull(previousLanguage)}});
}

Event Event::requested(const QString& sessionId, const QString& hostAppPlatform, Mode mode,
                       std::optional<Language> targetLanguage, const QString& lengthBucket,
                       GrammarPolishAttemptKind attemptKind)
{
    return make(GrammarPolishAnalyticEvent::requested,
                {{kSession, sessionId},
                 {kHost, hostAppPlatform},
                 {kMode, fdn::rawValue(mode)},
                 {QStringLiteral("target_language"), languageOrNull(targetLanguage)},
                 {kLength, lengthBucket},
                 {QStringLiteral("attempt_kind"), fdn::rawValue(attemptKind)}});
}

Event Event::suggestionGenerated(const QString& sessionId, const QString& hostAppPlatform, Mode mode,
                                 std::optional<Language> targetLanguage, const QString& lengthBucket,
                                 GrammarPolishCompletionStatus completionStatus, bool isCached, qint64 waitMs,
                                 std::optional<qint64> durationMs)
{
    Properties properties{{kSession, sessionId},
                          {kHost, hostAppPlatform},
                          {kMode, fdn::rawValue(mode)},
                          {QStringLiteral("target_language"), languageOrNull(targetLanguage)},
                          {kLength, lengthBucket},
                          {QStringLiteral("completion_status"), fdn::rawValue(completionStatus)},
                          {QStringLiteral("is_cached"), boolean(isCached)},
                          {QStringLiteral("wait_ms"), QString::number(waitMs)}};
    if (durationMs)
        addOptional(properties, QStringLiteral("duration_ms"), QString::number(*durationMs));
    return make(GrammarPolishAnalyticEvent::suggestionGenerated, std::move(properties));
}

Event Event::suggestionFailed(const QString& sessionId, const QString& hostAppPlatform, Mode mode,
                              const QString& errorCategory, const QString& errorCode, qint64 durationMs)
{
    return make(GrammarPolishAnalyticEvent::suggestionFailed,
                {{kSession, sessionId},
                 {kHost, hostAppPlatform},
                 {kMode, fdn::rawValue(mode)},
                 {QStringLiteral("error_category"), errorCategory},
                 {QStringLiteral("error_code"), errorCode},
                 {QStringLiteral("duration_ms"), QString::number(durationMs)}});
}

Event Event::suggestionCancelled(const QString& sessionId, const QString& hostAppPlatform, Mode mode,
                                 const GrammarPolishCancelReason& cancelReason, qint64 durationMs, bool hadResponse,
                                 bool isCached)
{
    return make(GrammarPolishAnalyticEvent::suggestionCancelled,
                {{kSession, sessionId},
                 {kHost, hostAppPlatform},
                 {kMode, fdn::rawValue(mode)},
                 {QStringLiteral("cancel_reason"), cancelReason.analyticsValue()},
                 {QStringLiteral("duration_ms"), QString::number(durationMs)},
                 {QStringLiteral("had_response"), boolean(hadResponse)},
                 {QStringLiteral("is_cached"), boolean(isCached)}});
}

Event Event::suggestionBlocked(const QString& sessionId, const QString& hostAppPlatform, Mode mode,
                               GrammarPolishBlockReason blockReason, qint64 inlineObjectCount,
                               const QString& lengthBucket)
{
    return make(GrammarPolishAnalyticEvent::suggestionBlocked,
                {{kSession, sessionId},
                 {kHost, hostAppPlatform},
                 {kMode, fdn::rawValue(mode)},
                 {QStringLiteral("block_reason"), fdn::rawValue(blockReason)},
                 {QStringLiteral("inline_object_count"), QString::number(inlineObjectCount)},
                 {kLength, lengthBucket}});
}

Event Event::accepted(const QString& sessionId, const QString& hostAppPlatform, Mode mode, const QString& insertionPath,
                      bool isSuccess, bool isFallback)
{
    return make(GrammarPolishAnalyticEvent::accepted,
                {{kSession, sessionId},
                 {kHost, hostAppPlatform},
                 {kMode, fdn::rawValue(mode)},
                 {QStringLiteral("insertion_path"), insertionPath},
                 {QStringLiteral("is_success"), boolean(isSuccess)},
                 {QStringLiteral("is_fallback"), boolean(isFallback)}});
}

Event Event::copied(const QString& sessionId, const QString& hostAppPlatform, Mode mode)
{
    return make(GrammarPolishAnalyticEvent::copied,
                {{kSession, sessionId}, {kHost, hostAppPlatform}, {kMode, fdn::rawValue(mode)}});
}

Event Event::dismissed(const QString& sessionId, const QString& hostAppPlatform, Mode mode,
                       GrammarPolishDismissReason dismissReason)
{
    return make(GrammarPolishAnalyticEvent::dismissed,
                {{kSession, sessionId},
                 {kHost, hostAppPlatform},
                 {kMode, fdn::rawValue(mode)},
                 {QStringLiteral("dismiss_reason"), fdn::rawValue(dismissReason)}});
}

Event Event::disabled(GrammarPolishDisableType disableType, GrammarPolishDisableSource source,
                      const std::optional<QString>& sessionId, const std::optional<QString>& hostAppPlatform)
{
    Properties properties{{QStringLiteral("disable_type"), fdn::rawValue(disableType)},
                          {QStringLiteral("source"), fdn::rawValue(source)}};
    addOptional(properties, kSession, sessionId);
    addOptional(properties, kHost, hostAppPlatform);
    return make(GrammarPolishAnalyticEvent::disabled, std::move(properties));
}

Event Event::reEnabled(GrammarPolishReEnableMethod method, std::optional<GrammarPolishDisableType> previousDisableType,
                       const std::optional<QString>& hostAppPlatform)
{
    Properties properties{{QStringLiteral("re_enable_method"), fdn::rawValue(method)},
                          {QStringLiteral("previous_disable_type"),
                           previousDisableType ? fdn::rawValue(*previousDisableType) : QStringLiteral("unknown")}};
    addOptional(properties, kHost, hostAppPlatform);
    return make(GrammarPolishAnalyticEvent::reEnabled, std::move(properties));
}

} // namespace GrammarPolishKit
