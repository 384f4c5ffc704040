#pragma once

// The product-analytics events of listening: session start and end, each text segment heard,
// the voice and speed pickers and choices, subtitles, the play/pause control and listening
// settings. Remembers the running session's content so every event describes the same text, and
// keeps a website host name away from any account but the one that started the reading.
// Main thread only.

#include "Analytics/analytics_service.h"
#include "Analytics/analytics_session_values.h"
#include "Settings/one_time_actions.h"

#include "PlayerEngine/audio_synthesis_engine.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

// A voice as four analytics texts; "undefined" each without a voice.
struct VoiceProperties
{
    QString slug = QStringLiteral("undefined");
    QString name = QStringLiteral("undefined");
    QString locale = QStringLiteral("undefined");
    QString provider = QStringLiteral("undefined");

    static VoiceProperties from(const speech::VoiceRef& voice);

    friend bool operator==(const VoiceProperties&, const VoiceProperties&) = default;
};

enum class ListeningEndReason { stop, pause, completed, exit, error };
QString rawValue(ListeningEndReason reason);
std::optional<ListeningEndReason> listeningEndReason(const QString& rawValue);

enum class TextListenedEndReason { listeningFinished, voiceSelected, speedSelected };
QString analyticsText(TextListenedEndReason reason);

enum class ListeningActionSource { miniPlayer, menuBar, settings };
QString analyticsText(ListeningActionSource source);

enum class PlayPauseControlType { toolbar, controlCenter };
QString analyticsText(PlayPauseControlType type);

enum class PlayPauseControlMode { play, pause };
QString analyticsText(PlayPauseControlMode mode);

class ListeningEventTracker
{
public:
    // The uid signed in now, or none.
    using CurrentUserIdProvider = std::function<std::optional<QString>()>;

    struct SessionContext
    {
        QString contentName;
        QString contentHostname;
        std::optional<WebsiteAttribution> websiteContext;
        VoiceProperties initialVoice;
        float initialSpeed = 1;
    };

    ListeningEventTracker(std::shared_ptr<AnalyticsService> analyticsService,
                          CurrentUserIdProvider currentUserIdProvider);

    void trackListeningStarted(const QUuid& sessionId, const QString& text, const QString& contentHostname,
                               const std::optional<WebsiteAttribution>& websiteContext, const VoiceProperties& voice,
                               float speedFactor);
    // The running session's website, known after its start; the events after it carry it.
    void attachWebsiteContext(const WebsiteAttribution& websiteContext);
    void trackTextListened(const QUuid& sessionId, const VoiceProperties& voice, qint64 characters, qint64 words,
                           qint64 durationMs, double progressFraction, TextListenedEndReason reason, float speedFactor);
    void trackListeningFinished(const QUuid& sessionId, const VoiceProperties& finalVoice, float finalSpeedFactor,
                                qint64 characters, qint64 words, qint64 durationMs, double completedRatio,
                                ListeningEndReason reason);
    void trackVoicePickerOpened(const std::optional<QUuid>& sessionId, ListeningActionSource source,
                                const VoiceProperties& voice, float speedFactor);
    void trackSpeedPickerOpened(const std::optional<QUuid>& sessionId, ListeningActionSource source,
                                const VoiceProperties& voice, float speedFactor);
    void trackVoiceSelected(const std::optional<QUuid>& sessionId, const VoiceProperties& previous,
                            const VoiceProperties& next, float speedFactor,
                            const std::optional<OnboardingDemoContext>& onboarding);
    void trackSpeedSelected(const std::optional<QUuid>& sessionId, const VoiceProperties& voice,
                            float previousSpeedFactor, float newSpeedFactor,
                            const std::optional<OnboardingDemoContext>& onboarding);
    void trackSubtitlesModeChanged(const std::optional<QUuid>& sessionId, const VoiceProperties& voice,
                                   const QString& status, float speedFactor);
    void trackSubtitlesClosed(const std::optional<QUuid>& sessionId, const VoiceProperties& voice, float speedFactor);
    void trackPlayPauseControl(PlayPauseControlType type, PlayPauseControlMode mode);
    void trackSettingChanged(const QString& settingName, const QString& previousValue, const QString& currentValue);

    const std::optional<SessionContext>& sessionContext() const { return m_sessionContext; }

    // First 16 lower-case hex digits of the SHA-256 of the trimmed text's UTF-8; "undefined" for
    // a blank text.
    static QString contentFingerprint(const QString& text);
    // The factor times 200, halves away from zero.
    static QString speedText(float speedFactor);
    // The shortest text that reads back to the same float, with at least one fractional digit.
    static QString speedFactorText(float speedFactor);
    // Four fractional digits.
    static QString fractionText(double fraction);

private:
    using Texts = std::map<QString, QString>;

    Texts baseProperties(const std::optional<QUuid>& sessionId) const;
    QString websiteHostname() const;
    void send(const QString& snakeCaseName, const Texts& properties);

    std::shared_ptr<AnalyticsService> m_analyticsService;
    CurrentUserIdProvider m_currentUserIdProvider;
    std::optional<SessionContext> m_sessionContext;
};

} // namespace vorela
