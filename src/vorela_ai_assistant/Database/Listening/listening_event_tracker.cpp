#include "Database/Listening/listening_event_tracker.h"

#include <openssl/evp.h>

#include <charconv>
#include <cmath>

namespace vorela {

namespace {

const QString undefinedText = QStringLiteral("undefined");

QString sessionIdText(const std::optional<QUuid>& sessionId)
{
    if (!sessionId)
        return undefinedText;
    return sessionId->toString(QUuid::WithoutBraces).toUpper();
}

// "listening_started" -> "Listening Started".
QString eventName(const QString& snakeCaseName)
{
    QStringList words = snakeCaseName.split(QLatin1Char('_'));
    for (QString& word : words) {
        if (!word.isEmpty())
            word[0] = word[0].toUpper();
    }
    return words.join(QLatin1Char(' '));
}

void addVoice(std::map<QString, QString>& properties, const VoiceProperties& voice, const QString& prefix = {},
              const QString& suffix = {})
{
    const auto key = [&](const char* plain) {
        QString name = QString::fromLatin1(plain);
        if (!prefix.isEmpty())
            name = prefix + QLatin1Char('_') + name;
        if (!suffix.isEmpty())
            name = name + QLatin1Char('_') + suffix;
        return name;
    };
    properties[key("voice_slug")] = voice.slug;
    properties[key("voice_name")] = voice.name;
    properties[key("voice_locale")] = voice.locale;
    properties[key("voice_provider")] = voice.provider;
}

void addSpeed(std::map<QString, QString>& properties, float speedFactor)
{
    properties[QStringLiteral("speed")] = ListeningEventTracker::speedText(speedFactor);
    properties[QStringLiteral("speed_factor")] = ListeningEventTracker::speedFactorText(speedFactor);
}

void addOnboarding(std::map<QString, QString>& properties, const std::optional<OnboardingDemoContext>& onboarding)
{
    if (!onboarding)
        return;
    for (const auto& [key, value] : onboarding->analyticsProperties())
        properties[key] = value;
}

} // namespace

VoiceProperties VoiceProperties::from(const speech::VoiceRef& voice)
{
    if (!voice)
        return {};
    return {voice->voiceID(), voice->name(), voice->locale().identifier(), voice->provider()};
}

QString rawValue(ListeningEndReason reason)
{
    switch (reason) {
    case ListeningEndReason::stop:
        return QStringLiteral("stop");
    case ListeningEndReason::pause:
        return QStringLiteral("pause");
    case ListeningEndReason::completed:
        return QStringLiteral("completed");
    case ListeningEndReason::exit:
        return QStringLiteral("exit");
    case ListeningEndReason::error:
        return QStringLiteral("error");
    }
    return {};
}

std::optional<ListeningEndReason> listeningEndReason(const QString& raw)
{
    for (const auto reason : {ListeningEndReason::stop, ListeningEndReason::pause, ListeningEndReason::completed,
                              ListeningEndReason::exit, ListeningEndReason::error}) {
        if (rawValue(reason) == raw)
            return reason;
    }
    return std::nullopt;
}

QString analyticsText(TextListenedEndReason reason)
{
    switch (reason) {
    case TextListenedEndReason::listeningFinished:
        return QStringLiteral("listening_finished");
    case TextListenedEndReason::voiceSelected:
        return QStringLiteral("voice_selected");
    case TextListenedEndReason::speedSelected:
        return QStringLiteral("speed_selected");
    }
    return {};
}

QString analyticsText(ListeningActionSource source)
{
    switch (source) {
    case ListeningActionSource::miniPlayer:
        return QStringLiteral("miniplayer");
    case ListeningActionSource::menuBar:
        return QStringLiteral("menubar");
    case ListeningActionSource::settings:
        return QStringLiteral("settings");
    }
    return {};
}

QString analyticsText(PlayPauseControlType type)
{
    return type == PlayPauseControlType::toolbar ? QStringLiteral("toolbar") : QStringLiteral("control_center");
}

QString analyticsText(PlayPauseControlMode mode)
{
    return mode == PlayPauseControlMode::play ? QStringLiteral("play") : QStringLiteral("pause");
}

ListeningEventTracker::ListeningEventTracker(std::shared_ptr<AnalyticsService> analyticsService,
                                             CurrentUserIdProvider currentUserIdProvider)
    : m_analyticsService(std::move(analyticsService))
    , m_currentUserIdProvider(std::move(currentUserIdProvider))
{
}

QString ListeningEventTracker::contentFingerprint(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return undefinedText;
    // OpenSSL's digest uses the processor's SHA instructions: a long reading's text is hashed on
    // the way to its first sound.
    const QByteArray utf8 = trimmed.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(utf8.constData(), size_t(utf8.size()), digest, &size, EVP_sha256(), nullptr) != 1 || size < 8)
        return undefinedText;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), 8).toHex());
}

QString ListeningEventTracker::speedText(float speedFactor)
{
    const double scaled = std::round(static_cast<double>(speedFactor) * 200.0);
    if (!std::isfinite(scaled))
        return undefinedText;
    // Past 2^53 a double holds only integers, and past 2^63 no qint64 holds it.
    if (std::fabs(scaled) >= 9.0e15)
        return QString::number(scaled, 'f', 0);
    return QString::number(static_cast<qint64>(scaled));
}

QString ListeningEventTracker::speedFactorText(float speedFactor)
{
    if (!std::isfinite(speedFactor))
        return undefinedText;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, speedFactor, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString ListeningEventTracker::fractionText(double fraction)
{
    return QString::asprintf("%.4f", fraction);
}

QString ListeningEventTracker::websiteHostname() const
{
    if (!m_sessionContext || !m_sessionContext->websiteContext)
        return undefinedText;
    const WebsiteAttribution& website = *m_sessionContext->websiteContext;
    const std::optional<QString> signedIn = m_currentUserIdProvider ? m_currentUserIdProvider() : std::nullopt;
    return signedIn == website.ownerUserId ? website.hostname : undefinedText;
}

ListeningEventTracker::Texts ListeningEventTracker::baseProperties(const std::optional<QUuid>& sessionId) const
{
    Texts properties;
    properties[QStringLiteral("content_name")] = m_sessionContext ? m_sessionContext->contentName : undefinedText;
    properties[QStringLiteral("content_hostname")] = m_sessionContext ? m_sessionContext->contentHostname
                                                                      : undefinedText;
    properties[QStringLiteral("website_hostname")] = websiteHostname();
    properties[QStringLiteral("session_id")] = sessionIdText(sessionId);
    for (const char* fixed :
         {"content_id", "content_is_temporary", "content_category", "content_type", "content_import_method",
          "content_uri", "content_language", "content_is_purchased", "content_is_shared", "parents"})
        properties[QString::fromLatin1(fixed)] = undefinedText;
    return properties;
}

void ListeningEventTracker::send(const QString& snakeCaseName, const Texts& properties)
{
    AnalyticsProperties parameters;
    for (const auto& [key, value] : properties)
        parameters.emplace(key, AnalyticsValue(value));
    m_analyticsService->logRawEvent(eventName(snakeCaseName), parameters);
}

void ListeningEventTracker::attachWebsiteContext(const WebsiteAttribution& websiteContext)
{
    if (m_sessionContext)
        m_sessionContext->websiteContext = websiteContext;
}

void ListeningEventTracker::trackListeningStarted(const QUuid& sessionId, const QString& text,
                                                  const QString& contentHostname,
                                                  const std::optional<WebsiteAttribution>& websiteContext,
                                                  const VoiceProperties& voice, float speedFactor)
{
    m_sessionContext = SessionContext{contentFingerprint(text), contentHostname, websiteContext, voice, speedFactor};
    Texts properties = baseProperties(sessionId);
    addVoice(properties, voice);
    properties[QStringLiteral("speed")] = speedFactorText(speedFactor);
    send(QStringLiteral("listening_started"), properties);
}

void ListeningEventTracker::trackTextListened(const QUuid& sessionId, const VoiceProperties& voice, qint64 characters,
                                              qint64 words, qint64 durationMs, double progressFraction,
                                              TextListenedEndReason reason, float speedFactor)
{
    Texts properties = baseProperties(sessionId);
    addVoice(properties, voice);
    properties[QStringLiteral("characters")] = QString::number(characters);
    properties[QStringLiteral("words")] = QString::number(words);
    properties[QStringLiteral("duration_ms")] = QString::number(durationMs);
    properties[QStringLiteral("progress_fraction")] = fractionText(progressFraction);
    properties[QStringLiteral("end_reason")] = analyticsText(reason);
    addSpeed(properties, speedFactor);
    send(QStringLiteral("text_listened"), properties);
}

void ListeningEventTracker::trackListeningFinished(const QUuid& sessionId, const VoiceProperties& finalVoice,
                                                   float finalSpeedFactor, qint64 characters, qint64 words,
                                                   qint64 durationMs, double completedRatio, ListeningEndReason reason)
{
    Texts properties = baseProperties(sessionId);
    addVoice(properties, m_sessionContext ? m_sessionContext->initialVoice : VoiceProperties{}, {},
             QStringLiteral("initial"));
    addVoice(properties, finalVoice, {}, QStringLiteral("final"));
    properties[QStringLiteral("characters")] = QString::number(characters);
    properties[QStringLiteral("words")] = QString::number(words);
    properties[QStringLiteral("duration_ms")] = QString::number(durationMs);
    properties[QStringLiteral("completed_ratio")] = fractionText(completedRatio);
    properties[QStringLiteral("end_reason")] = rawValue(reason);
    properties[QStringLiteral("speed_initial")] = m_sessionContext ? speedFactorText(m_sessionContext->initialSpeed)
                                                                   : undefinedText;
    properties[QStringLiteral("speed_final")] = speedFactorText(finalSpeedFactor);
    send(QStringLiteral("listening_finished"), properties);
    m_sessionContext.reset();
}

void ListeningEventTracker::trackVoicePickerOpened(const std::optional<QUuid>& sessionId, ListeningActionSource source,
                                                   const VoiceProperties& voice, float speedFactor)
{
    Texts properties = baseProperties(sessionId);
    addVoice(properties, voice);
    properties[QStringLiteral("action_source")] = analyticsText(source);
    addSpeed(properties, speedFactor);
    send(QStringLiteral("voice_picker_opened"), properties);
}

void ListeningEventTracker::trackSpeedPickerOpened(const std::optional<QUuid>& sessionId, ListeningActionSource source,
                                                   const VoiceProperties& voice, float speedFactor)
{
    Texts properties = baseProperties(sessionId);
    addVoice(properties, voice);
    properties[QStringLiteral("action_source")] = analyticsText(source);
    addSpeed(properties, speedFactor);
    send(QStringLiteral("speed_picker_opened"), properties);
}

void ListeningEventTracker::trackVoiceSelected(const std::optional<QUuid>& sessionId, const VoiceProperties& previous,
                                               const VoiceProperties& next, float speedFactor,
                                               const std::optional<OnboardingDemoContext>& onboarding)
{
    Texts properties = baseProperties(sessionId);
    addVoice(properties, previous, QStringLiteral("previous"));
    addVoice(properties, next, QStringLiteral("new"));
    addSpeed(properties, speedFactor);
    addOnboarding(properties, onboarding);
    send(QStringLiteral("voice_selected"), properties);
}

void ListeningEventTracker::trackSpeedSelected(const std::optional<QUuid>& sessionId, const VoiceProperties& voice,
                                               float previousSpeedFactor, float newSpeedFactor,
                                               const std::optional<OnboardingDemoContext>& onboarding)
{
    Texts properties = baseProperties(sessionId);
    addVoice(properties, voice);
    properties[QStringLiteral("previous_speed")] = speedText(previousSpeedFactor);
    properties[QStringLiteral("previous_speed_factor")] = speedFactorText(previousSpeedFactor);
    properties[QStringLiteral("new_speed")] = speedText(newSpeedFactor);
    properties[QStringLiteral("new_speed_factor")] = speedFactorText(newSpeedFactor);
    properties[QStringLiteral("auto_increase")] = QStringLiteral("false");
    addOnboarding(properties, onboarding);
    send(QStringLiteral("speed_selected"), properties);
}

void ListeningEventTracker::trackSubtitlesModeChanged(const std::optional<QUuid>& sessionId,
                                                      const VoiceProperties& voice, const QString& status,
                                                      float speedFactor)
{
    Texts properties = baseProperties(sessionId);
    addVoice(properties, voice);
    properties[QStringLiteral("status")] = status;
    addSpeed(properties, speedFactor);
    send(QStringLiteral("subtitles_mode_changed"), properties);
}

void ListeningEventTracker::trackSubtitlesClosed(const std::optional<QUuid>& sessionId, const VoiceProperties& voice,
                                                 float speedFactor)
{
    Texts properties = baseProperties(sessionId);
    addVoice(properties, voice);
    addSpeed(properties, speedFactor);
    send(QStringLiteral("subtitles_closed"), properties);
}

void ListeningEventTracker::trackPlayPauseControl(PlayPauseControlType type, PlayPauseControlMode mode)
{
    Texts properties;
    properties[QStringLiteral("type")] = analyticsText(type);
    properties[QStringLiteral("mode")] = analyticsText(mode);
    send(QStringLiteral("play_button_clicked"), properties);
}

void ListeningEventTracker::trackSettingChanged(const QString& settingName, const QString& previousValue,
                                                const QString& currentValue)
{
    Texts properties;
    properties[QStringLiteral("setting_name")] = settingName;
    properties[QStringLiteral("previous_value")] = previousValue;
    properties[QStringLiteral("current_value")] = currentValue;
    send(QStringLiteral("listening_settings_changed"), properties);
}

} // namespace vorela
