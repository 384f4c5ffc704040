#include "Telemetry/CrashReporting/crash_report_filters.h"

#include <QSet>

#include <algorithm>

namespace vorela::CrashReportFilters {

namespace {

using Platform::SentryEvent;
using Platform::SentryFrame;
using Platform::SentryStacktrace;
using Attributes = std::map<QString, QString>;

const QString kTelemetryPrefix = QStringLiteral("telemetry.");

const QSet<QString>& appHangTypes()
{
    static const QSet<QString> set{QStringLiteral("App Hanging"), QStringLiteral("App Hang Fully Blocked"),
                                   QStringLiteral("App Hang Non Fully Blocked")};
    return set;
}

const QSet<QString>& exportedSpanOperations()
{
    static const QSet<QString> set{QStringLiteral("app.health"), QStringLiteral("app.launch"),
                                   QStringLiteral("dictation.session"), QStringLiteral("support_bundle.create"),
                                   QStringLiteral("support_bundle.upload")};
    return set;
}

const QSet<QString>& authFailureNames()
{
    static const QSet<QString> set{QStringLiteral("auth.token_fetch.failed"),
                                   QStringLiteral("auth.token_refresh.failed")};
    return set;
}

const QSet<QString>& authStages()
{
    static const QSet<QString> set{QStringLiteral("token_fetch"), QStringLiteral("token_refresh")};
    return set;
}

const QSet<QString>& authOperations()
{
    static const QSet<QString> set{QStringLiteral("get_id_token"), QStringLiteral("force_refresh_id_token")};
    return set;
}

const QStringList& expectedFailureFragments()
{
    static const QStringList list{QStringLiteral("networkerror"),     QStringLiteral("network_error"),
                                  QStringLiteral("usernotfound"),     QStringLiteral("user_not_found"),
                                  QStringLiteral("usertokenexpired"), QStringLiteral("user_token_expired")};
    return list;
}

const QSet<QString>& expectedErrorCodes()
{
    static const QSet<QString> set{QStringLiteral("10"),    QStringLiteral("16"),    QStringLiteral("17"),
                                   QStringLiteral("17011"), QStringLiteral("17020"), QStringLiteral("17021")};
    return set;
}

const QStringList& applicationMarkers()
{
    static const QStringList list{QStringLiteral("vorela ai assistant"),
                                  QStringLiteral("mac vorela ai assistant"),
                                  QStringLiteral("mac_vorela_ai_assistant"),
                                  QStringLiteral("tessaline"),
                                  QStringLiteral("audiorecordingkit"),
                                  QStringLiteral("databasekit"),
                                  QStringLiteral("dictationflow"),
                                  QStringLiteral("homeflow"),
                                  QStringLiteral("oracle"),
                                  QStringLiteral("overlayhighlightkit"),
                                  QStringLiteral("permissionassistantkit"),
                                  QStringLiteral("shortcutsflow"),
                                  QStringLiteral("shortcutskit"),
                                  QStringLiteral("textinsertion"),
                                  QStringLiteral("texttospeechflow"),
                                  QStringLiteral("transcriptformatting"),
                                  QStringLiteral("voicekit"),
                                  QStringLiteral("vms")};
    return list;
}

const QStringList& idleRunLoopMarkers()
{
    static const QStringList list{QStringLiteral("mach_msg"),
                                  QStringLiteral("cfrunlooprun"),
                                  QStringLiteral("runcurrenteventloopinmode"),
                                  QStringLiteral("receivenextevent"),
                                  QStringLiteral("nexteventmatchingeventmask"),
                                  QStringLiteral("nsapplication run"),
                                  QStringLiteral("nsapplicationmain"),
                                  QStringLiteral("slsnexteventrecord"),
                                  QStringLiteral("cgsnexteventrecord")};
    return list;
}

bool containsAny(const QString& text, const QStringList& fragments)
{
    return std::any_of(fragments.begin(), fragments.end(), [&](const QString& f) { return text.contains(f); });
}

QString keyNormalised(const QString& key)
{
    QString text = key.trimmed().toLower();
    text.replace(QLatin1Char('.'), QLatin1Char('_'));
    text.replace(QLatin1Char('-'), QLatin1Char('_'));
    return text;
}

QString valueNormalised(const QString& value)
{
    QString text = value.trimmed().toLower();
    text.replace(QLatin1Char('-'), QLatin1Char('_'));
    return text;
}

std::optional<QString> messageNormalised(const std::optional<QString>& message)
{
    if (!message)
        return std::nullopt;
    QString text = message->trimmed().toLower();
    if (text.isEmpty())
        return std::nullopt;
    if (text.startsWith(kTelemetryPrefix))
        text.remove(0, kTelemetryPrefix.size());
    return text;
}

// When two keys normalise to the same key, the later one in key order remains.
Attributes normalisedAttributes(const Attributes& attributes)
{
    Attributes result;
    for (const auto& [key, value] : attributes)
        result[keyNormalised(key)] = valueNormalised(value);
    return result;
}

std::optional<QString> attribute(const Attributes& attributes, const char* key)
{
    const auto found = attributes.find(QLatin1String(key));
    return found == attributes.end() ? std::nullopt : std::optional(found->second);
}

bool authenticationFailure(const std::optional<QString>& message, const Attributes& attributes)
{
    if (message && authFailureNames().contains(*message))
        return true;
    const auto name = attribute(attributes, "telemetry_name");
    const auto stage = attribute(attributes, "auth_stage");
    const auto operation = attribute(attributes, "auth_operation");
    return (name && authFailureNames().contains(*name)) || (stage && authStages().contains(*stage))
        || (operation && authOperations().contains(*operation));
}

bool expectedNoise(const QString& combinedText, const Attributes& attributes)
{
    QStringList candidates{combinedText};
    for (const char* key : {"auth_failure_reason", "auth_error_code", "error_code", "error_type", "app_message"}) {
        if (const auto value = attribute(attributes, key))
            candidates.append(*value);
    }
    for (const QString& candidate : candidates) {
        if (containsAny(valueNormalised(candidate), expectedFailureFragments()))
            return true;
    }
    const QString typeText =
        attribute(attributes, "error_type").value_or(attribute(attributes, "auth_error_type").value_or(combinedText));
    const QString domainText =
        attribute(attributes, "error_domain").value_or(attribute(attributes, "auth_error_domain").value_or(QString()));
    if (!valueNormalised(typeText).contains(QStringLiteral("firebaseauthserviceerror"))
        && !valueNormalised(domainText).contains(QStringLiteral("firautherrordomain")))
        return false;
    const auto code = attribute(attributes, "error_code") ? attribute(attributes, "error_code")
                                                          : attribute(attributes, "auth_error_code");
    return code && expectedErrorCodes().contains(*code);
}

std::optional<QString> appMessage(const SentryEvent& event)
{
    const auto found = event.extra.find(QStringLiteral("app_message"));
    if (found == event.extra.end() || !found->second.isString())
        return std::nullopt;
    return found->second.toString();
}

bool hasFrames(const std::optional<SentryStacktrace>& stacktrace)
{
    return stacktrace && !stacktrace->frames.empty();
}

bool telemetryOrigin(const SentryEvent& event)
{
    const bool m = event.message.value_or(QString()).trimmed().startsWith(kTelemetryPrefix);
    const auto app = appMessage(event);
    const bool a = app && app->trimmed().startsWith(kTelemetryPrefix);
    const auto source = event.tags.find(QStringLiteral("telemetry.source"));
    const bool c = source != event.tags.end() && source->second.trimmed() == QStringLiteral("cloud_signal");
    if (event.error)
        return a || (m && c);
    if (event.exceptions)
        return a || (m && c) || ((m || c) && event.exceptions->empty());
    return m || a || c;
}

bool withoutAnyStackFrame(const SentryEvent& event)
{
    if (hasFrames(event.stacktrace))
        return false;
    if (event.exceptions) {
        for (const auto& exception : *event.exceptions) {
            if (hasFrames(exception.stacktrace))
                return false;
        }
    }
    return std::none_of(event.threads.begin(), event.threads.end(),
                        [](const auto& thread) { return thread.crashed && hasFrames(thread.stacktrace); });
}

bool expectedAuthenticationFailure(const SentryEvent& event)
{
    if (event.level != Platform::SentryLevel::error || !withoutAnyStackFrame(event))
        return false;
    QStringList parts;
    const auto add = [&](const std::optional<QString>& part) {
        if (part && !part->isEmpty())
            parts.append(valueNormalised(*part));
    };
    add(event.message);
    add(appMessage(event));
    if (event.error)
        add(event.error->description());
    if (event.exceptions) {
        for (const auto& exception : *event.exceptions) {
            add(exception.type);
            add(exception.value);
            add(exception.module);
        }
    }
    const QString eventText = parts.join(QLatin1Char(' '));
    const Attributes tags = normalisedAttributes(event.tags);
    const bool failure = authenticationFailure(messageNormalised(event.message), tags)
        || eventText.contains(QStringLiteral("auth.token_fetch.failed"))
        || eventText.contains(QStringLiteral("auth.token_refresh.failed"));
    return failure && expectedNoise(eventText, tags);
}

QString frameText(const SentryFrame& frame)
{
    QStringList parts;
    for (const QString* part : {&frame.function, &frame.fileName, &frame.module, &frame.package}) {
        if (!part->isEmpty())
            parts.append(part->toLower());
    }
    QString text = parts.join(QLatin1Char(' '));
    for (const QChar c : {QLatin1Char('['), QLatin1Char(']'), QLatin1Char('-')})
        text.replace(c, QLatin1Char(' '));
    return text;
}

bool systemOnlyNonFatalAppHang(const SentryEvent& event)
{
    if (event.level == Platform::SentryLevel::fatal || !event.exceptions || event.exceptions->empty()
        || !appHangTypes().contains(event.exceptions->front().type))
        return false;
    const std::vector<SentryFrame>* frames = nullptr;
    const auto consider = [&](const std::optional<SentryStacktrace>& stacktrace) {
        if (!frames && hasFrames(stacktrace))
            frames = &stacktrace->frames;
    };
    consider(event.exceptions->front().stacktrace);
    consider(event.stacktrace);
    const auto main = std::find_if(event.threads.begin(), event.threads.end(), [](const auto& t) { return t.main; });
    if (main != event.threads.end())
        consider(main->stacktrace);
    if (!event.threads.empty())
        consider(event.threads.front().stacktrace);
    if (!frames)
        return false;

    const QString entryPoint = QLatin1String(kEntryPointFileName);
    for (const SentryFrame& frame : *frames) {
        const QString function = frame.function.trimmed().toLower();
        const QString file = frame.fileName.trimmed().toLower();
        if (function == QStringLiteral("main") || file == entryPoint || file.endsWith(QLatin1Char('/') + entryPoint))
            continue;
        if (frame.inApp.value_or(false) || file.endsWith(QLatin1String(kSourceFileExtension))
            || containsAny(frameText(frame), applicationMarkers()))
            return false;
    }
    return containsAny(frameText(frames->front()), idleRunLoopMarkers())
        || containsAny(frameText(frames->back()), idleRunLoopMarkers());
}

} // namespace

std::optional<Platform::SentryEvent> filterEvent(Platform::SentryEvent event, bool dropSystemOnlyNonFatalAppHangs)
{
    if (telemetryOrigin(event) || expectedAuthenticationFailure(event))
        return std::nullopt;
    if (dropSystemOnlyNonFatalAppHangs && systemOnlyNonFatalAppHang(event))
        return std::nullopt;
    return event;
}

std::optional<Platform::SentryLog> filterLog(Platform::SentryLog entry)
{
    Attributes attributes;
    for (const auto& [key, value] : entry.attributes)
        attributes[key] = Platform::sentryAttributeText(value);
    const auto source = attributes.find(QStringLiteral("telemetry.source"));
    if (source != attributes.end() && source->second.trimmed() == QStringLiteral("cloud_signal")) {
        const auto name = attributes.find(QStringLiteral("telemetry.name"));
        if (name == attributes.end() || name->second.trimmed().isEmpty()
            || entry.body != kTelemetryPrefix + name->second.trimmed())
            return std::nullopt;
        return entry;
    }
    if (entry.body.trimmed().startsWith(kTelemetryPrefix))
        return std::nullopt;
    return entry;
}

std::optional<Platform::SentrySpan> filterSpan(Platform::SentrySpan span)
{
    const auto source = span.tags.find(QStringLiteral("span_source"));
    if (source == span.tags.end() || source->second != QStringLiteral("app_telemetry")
        || !exportedSpanOperations().contains(span.operation))
        return std::nullopt;
    return span;
}

bool isExpectedAuthenticationNoise(const QString& message, const std::map<QString, QString>& attributes)
{
    const Attributes normalised = normalisedAttributes(attributes);
    QStringList parts{valueNormalised(message)};
    for (const auto& entry : attributes)
        parts.append(valueNormalised(entry.second));
    return authenticationFailure(messageNormalised(message), normalised)
        && expectedNoise(parts.join(QLatin1Char(' ')), normalised);
}

} // namespace vorela::CrashReportFilters
