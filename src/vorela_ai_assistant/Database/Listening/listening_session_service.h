#pragma once

// Cuts read-aloud playback into listening sessions and the text segments inside them, measures
// what was heard (characters, words, playing time, progress, voice, speed) and hands each
// measurement to the listening event tracker. Follows the playback service's streams; keeps its
// state in memory and stores nothing. Main thread only.

#include "Database/Listening/listening_event_tracker.h"

#include "Playback/audio_service.h"

#include "Foundation/clock.h"
#include "Foundation/shutdown.h"
#include "Foundation/task.h"

#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorela {

class ListeningSessionService : public std::enable_shared_from_this<ListeningSessionService>
{
    struct Private
    {
    };

public:
    using CurrentUserIdProvider = ListeningEventTracker::CurrentUserIdProvider;
    using OnboardingDemoContextProvider = std::function<std::optional<OnboardingDemoContext>()>;

    struct Setup
    {
        std::shared_ptr<playback::AudioServiceProtocol> audio;
        std::shared_ptr<ListeningEventTracker> tracker;
        // The uid signed in now, or none; stamps the owner of a website host name.
        CurrentUserIdProvider currentUserId;
        // Where the session open at quit is closed; the process's sequence when null.
        fdn::ShutdownSequence* shutdown = nullptr;
        // The quiet time after which a new speed counts; a slider drag is one change.
        fdn::Duration speedDebounce = std::chrono::seconds(1);
        // Times the sessions and the speed settle; the system clock when null.
        fdn::Clock* clock = nullptr;
    };

    // Primes the voice and speed from the playback service and subscribes to its streams.
    static std::shared_ptr<ListeningSessionService> create(Setup setup);
    ListeningSessionService(Private, Setup setup);
    ~ListeningSessionService();

    // Ends an open session (as a stop) and opens a new one on `text` at offset 0.
    void startSession(const QString& text, const QString& contentHostname,
                      const std::optional<QString>& websiteHostname);
    // Attributes the open session to the website a late host name names; the events after it
    // carry it. Nothing when no session is open.
    void attachWebsiteHostname(const QString& websiteHostname);
    // The next end of playback is the user's stop.
    void markStoppedByUser();
    void trackVoicePickerOpened(ListeningActionSource source);
    void trackSpeedPickerOpened(ListeningActionSource source);
    void trackSubtitlesModeChanged(const QString& status);
    void trackSubtitlesClosed();

    ListeningEventTracker& tracker() const { return *m_tracker; }
    const OnboardingDemoContextProvider& onboardingDemoContextProvider() const
    {
        return m_onboardingDemoContextProvider;
    }
    void setOnboardingDemoContextProvider(OnboardingDemoContextProvider provider)
    {
        m_onboardingDemoContextProvider = std::move(provider);
    }

    // Read-outs for tests and diagnostics.
    std::optional<QUuid> sessionId() const { return m_sessionId; }
    const std::optional<QString>& sessionText() const { return m_sessionText; }
    qint64 lastKnownOffset() const { return m_lastKnownOffset; }
    bool isClockRunning() const { return m_sessionPlayingStartDate.has_value(); }
    std::optional<ListeningEndReason> pendingEndReason() const { return m_pendingEndReason; }

    // Maximal runs of grapheme clusters that are not Unicode white space.
    static qint64 wordCount(const QString& text);

private:
    void subscribeToPlayback();
    void subscribeToTermination(fdn::ShutdownSequence& shutdown);
    static QCoro::Task<void> closeAtTermination(std::weak_ptr<ListeningSessionService> weak);
    void beginSession(const QString& text, const QString& contentHostname,
                      const std::optional<WebsiteAttribution>& websiteContext, qint64 startOffset);
    void accumulatePlayingTime();
    void flushTextListened(TextListenedEndReason reason);
    void endSession(ListeningEndReason reason);
    WebsiteAttribution makeWebsiteAttribution(const QString& hostname) const;
    void handleAudioState(playback::AudioState state);
    void handleCancellation();
    void handleVoiceChange();
    void handleSpeedChange(float speed);
    void handleTermination();
    void handleSpokenOffset(qint64 offset);
    void handleSpeedValue(float speed);
    // Cuts the segment after a voice or speed change, keeping the clock running when playing.
    void cutSegment(TextListenedEndReason reason);

    VoiceProperties currentVoice() const;
    std::optional<OnboardingDemoContext> onboardingDemoContext() const;
    fdn::UptimeInstant now() const;

    std::shared_ptr<playback::AudioServiceProtocol> m_audio;
    std::shared_ptr<ListeningEventTracker> m_tracker;
    CurrentUserIdProvider m_currentUserId;
    fdn::ShutdownSequence* m_shutdown;
    fdn::Duration m_speedDebounce;
    fdn::Clock& m_clock;

    std::optional<QUuid> m_sessionId;
    std::optional<QString> m_sessionText;
    qint64 m_sessionTextLength = 0;
    std::optional<QString> m_sessionContentHostname;
    std::optional<WebsiteAttribution> m_sessionWebsiteContext;
    qint64 m_sessionStartOffset = 0;
    qint64 m_lastKnownOffset = 0;
    std::optional<fdn::UptimeInstant> m_sessionPlayingStartDate;
    double m_sessionAccumulatedSeconds = 0;
    qint64 m_lastTextListenedOffset = 0;
    double m_lastTextListenedAccumulatedSeconds = 0;
    VoiceProperties m_currentSegmentVoice;
    float m_currentSegmentSpeedFactor = 1;
    VoiceProperties m_lastSeenVoice;
    float m_lastSeenSpeedFactor = 1;
    bool m_hasSeenInitialVoice = false;
    bool m_hasSeenInitialSpeed = false;
    std::optional<ListeningEndReason> m_pendingEndReason;
    playback::AudioState m_previousAudioState = playback::AudioState::idle;
    std::vector<fdn::TaskHandle<void>> m_cancellables;
    OnboardingDemoContextProvider m_onboardingDemoContextProvider;

    // Repeats are dropped before the handlers see them.
    std::optional<qint64> m_lastOffsetValue;
    std::optional<QString> m_lastVoiceIdValue;
    std::optional<float> m_lastSpeedValue;
    fdn::TaskSlot m_speedDebounceTask;
};

} // namespace vorela
