#include "Database/Listening/listening_session_service.h"

#include "Foundation/executor.h"
#include "Foundation/follow.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace vorela {

using playback::AudioState;

namespace {

// The UTF-16 range [from, to) of `text`, both ends clamped into it.
QString cut(const QString& text, qint64 from, qint64 to)
{
    const qint64 length = text.size();
    const qint64 start = std::max<qint64>(0, std::min(from, length));
    const qint64 end = std::max(std::min(to, length), start);
    return text.mid(start, end - start);
}

qint64 milliseconds(double seconds)
{
    return static_cast<qint64>(std::trunc(seconds * 1000.0));
}

} // namespace

std::shared_ptr<ListeningSessionService> ListeningSessionService::create(Setup setup)
{
    auto service = std::make_shared<ListeningSessionService>(Private{}, std::move(setup));
    service->subscribeToPlayback();
    service->subscribeToTermination(service->m_shutdown ? *service->m_shutdown : fdn::ShutdownSequence::process());
    return service;
}

ListeningSessionService::ListeningSessionService(Private, Setup setup)
    : m_audio(std::move(setup.audio))
    , m_tracker(std::move(setup.tracker))
    , m_currentUserId(std::move(setup.currentUserId))
    , m_shutdown(setup.shutdown)
    , m_speedDebounce(setup.speedDebounce)
    , m_clock(setup.clock ? *setup.clock : fdn::defaultClock())
{
    m_lastSeenVoice = currentVoice();
    m_lastSeenSpeedFactor = m_audio->currentRate();
    m_hasSeenInitialVoice = true;
    m_hasSeenInitialSpeed = true;
}

ListeningSessionService::~ListeningSessionService()
{
    for (const auto& subscription : m_cancellables)
        subscription.cancel();
    m_speedDebounceTask.cancel();
}

void ListeningSessionService::subscribeToPlayback()
{
    const std::weak_ptr<ListeningSessionService> weak = weak_from_this();
    m_cancellables.push_back(
        fdn::followWhileAlive(fdn::mainExecutor(), weak, m_audio->cancellationPublisher(),
                              [](ListeningSessionService& self, std::monostate) { self.handleCancellation(); }));
    // The stream replays the current state, but only once its task runs: a session started
    // before then would be ended by that stale state. Taking it now and dropping the replay
    // (the stream never repeats a state) keeps the order.
    m_cancellables.push_back(fdn::followWhileAlive(fdn::mainExecutor(), weak, m_audio->statePublisher(),
                                                   [](ListeningSessionService& self, AudioState state) {
        if (state != self.m_previousAudioState)
            self.handleAudioState(state);
    }));
    handleAudioState(m_audio->state());
    m_cancellables.push_back(
        fdn::followWhileAlive(fdn::mainExecutor(), weak, m_audio->spokenCharacterOffsetPublisher(),
                              [](ListeningSessionService& self, qint64 offset) { self.handleSpokenOffset(offset); }));
    m_cancellables.push_back(fdn::followWhileAlive(fdn::mainExecutor(), weak, m_audio->voiceIdPublisher(),
                                                   [](ListeningSessionService& self, const QString& voiceId) {
        if (self.m_lastVoiceIdValue == voiceId)
            return;
        self.m_lastVoiceIdValue = voiceId;
        self.handleVoiceChange();
    }));
    m_cancellables.push_back(
        fdn::followWhileAlive(fdn::mainExecutor(), weak, m_audio->speedPublisher(),
                              [](ListeningSessionService& self, float speed) { self.handleSpeedValue(speed); }));
}

QCoro::Task<void> ListeningSessionService::closeAtTermination(std::weak_ptr<ListeningSessionService> weak)
{
    if (auto self = weak.lock())
        self->handleTermination();
    co_return;
}

void ListeningSessionService::subscribeToTermination(fdn::ShutdownSequence& shutdown)
{
    std::weak_ptr<ListeningSessionService> weak = weak_from_this();
    shutdown.add(fdn::ShutdownStage::features, QStringLiteral("ListeningSessionService"),
                 [weak]() { return closeAtTermination(weak); });
}

void ListeningSessionService::handleSpokenOffset(qint64 offset)
{
    if (m_lastOffsetValue == offset)
        return;
    m_lastOffsetValue = offset;
    m_lastKnownOffset = offset;
}

void ListeningSessionService::handleSpeedValue(float speed)
{
    if (m_lastSpeedValue == speed)
        return;
    m_lastSpeedValue = speed;
    std::weak_ptr<ListeningSessionService> weak = weak_from_this();
    auto settle = [weak, speed, quiet = m_speedDebounce, clock = &m_clock](std::stop_token token) -> QCoro::Task<void> {
        co_await clock->sleep(quiet, token);
        if (token.stop_requested())
            co_return;
        if (auto self = weak.lock())
            self->handleSpeedChange(speed);
    };
    m_speedDebounceTask.replace(fdn::mainExecutor(), std::move(settle));
}

void ListeningSessionService::startSession(const QString& text, const QString& contentHostname,
                                           const std::optional<QString>& websiteHostname)
{
    if (m_sessionId) {
        accumulatePlayingTime();
        flushTextListened(TextListenedEndReason::listeningFinished);
        endSession(ListeningEndReason::stop);
    }
    std::optional<WebsiteAttribution> websiteContext;
    if (websiteHostname)
        websiteContext = makeWebsiteAttribution(*websiteHostname);
    beginSession(text, contentHostname, websiteContext, 0);
    // A text read again while playing may never leave the playing state, so no new playing
    // state would start this session's clock.
    if (m_previousAudioState == AudioState::playing)
        m_sessionPlayingStartDate = now();
}

void ListeningSessionService::attachWebsiteHostname(const QString& websiteHostname)
{
    if (!m_sessionId)
        return;
    m_sessionWebsiteContext = makeWebsiteAttribution(websiteHostname);
    m_tracker->attachWebsiteContext(*m_sessionWebsiteContext);
}

void ListeningSessionService::markStoppedByUser()
{
    if (m_sessionId)
        m_pendingEndReason = ListeningEndReason::stop;
}

void ListeningSessionService::trackVoicePickerOpened(ListeningActionSource source)
{
    m_tracker->trackVoicePickerOpened(m_sessionId, source, currentVoice(), m_audio->currentRate());
}

void ListeningSessionService::trackSpeedPickerOpened(ListeningActionSource source)
{
    m_tracker->trackSpeedPickerOpened(m_sessionId, source, currentVoice(), m_audio->currentRate());
}

void ListeningSessionService::trackSubtitlesModeChanged(const QString& status)
{
    m_tracker->trackSubtitlesModeChanged(m_sessionId, currentVoice(), status, m_audio->currentRate());
}

void ListeningSessionService::trackSubtitlesClosed()
{
    m_tracker->trackSubtitlesClosed(m_sessionId, currentVoice(), m_audio->currentRate());
}

WebsiteAttribution ListeningSessionService::makeWebsiteAttribution(const QString& hostname) const
{
    return {hostname, m_currentUserId ? m_currentUserId() : std::nullopt};
}

void ListeningSessionService::beginSession(const QString& text, const QString& contentHostname,
                                           const std::optional<WebsiteAttribution>& websiteContext, qint64 startOffset)
{
    const QUuid id = QUuid::createUuid();
    const VoiceProperties voice = currentVoice();
    const float speed = m_audio->currentRate();

    m_lastKnownOffset = startOffset;
    m_sessionId = id;
    m_sessionText = text;
    m_sessionTextLength = text.size();
    m_sessionContentHostname = contentHostname;
    m_sessionWebsiteContext = websiteContext;
    m_sessionStartOffset = startOffset;
    m_sessionPlayingStartDate.reset();
    m_sessionAccumulatedSeconds = 0;
    m_lastTextListenedOffset = startOffset;
    m_lastTextListenedAccumulatedSeconds = 0;
    m_currentSegmentVoice = voice;
    m_currentSegmentSpeedFactor = speed;

    m_tracker->trackListeningStarted(id, text, contentHostname, websiteContext, voice, speed);
}

void ListeningSessionService::accumulatePlayingTime()
{
    if (!m_sessionPlayingStartDate)
        return;
    const fdn::Duration elapsed = now() - *m_sessionPlayingStartDate;
    m_sessionAccumulatedSeconds += std::chrono::duration<double>(elapsed).count();
    m_sessionPlayingStartDate.reset();
}

void ListeningSessionService::flushTextListened(TextListenedEndReason reason)
{
    if (!m_sessionId || !m_sessionText)
        return;
    const qint64 characters = m_lastKnownOffset - m_lastTextListenedOffset;
    if (characters <= 0)
        return;
    const qint64 words = wordCount(cut(*m_sessionText, m_lastTextListenedOffset, m_lastKnownOffset));
    const qint64 durationMs = milliseconds(m_sessionAccumulatedSeconds - m_lastTextListenedAccumulatedSeconds);
    const double progress = m_sessionTextLength < 1
        ? 0.0
        : std::min(static_cast<double>(m_lastKnownOffset) / static_cast<double>(m_sessionTextLength), 1.0);

    m_tracker->trackTextListened(*m_sessionId, m_currentSegmentVoice, characters, words, durationMs, progress, reason,
                                 m_currentSegmentSpeedFactor);

    m_lastTextListenedOffset = m_lastKnownOffset;
    m_lastTextListenedAccumulatedSeconds = m_sessionAccumulatedSeconds;
    m_currentSegmentVoice = currentVoice();
    m_currentSegmentSpeedFactor = m_audio->currentRate();
}

void ListeningSessionService::endSession(ListeningEndReason reason)
{
    if (!m_sessionId || !m_sessionText)
        return;
    const qint64 characters = std::max<qint64>(m_lastKnownOffset - m_sessionStartOffset, 0);
    const qint64 words = wordCount(cut(*m_sessionText, m_sessionStartOffset, m_lastKnownOffset));
    const qint64 durationMs = milliseconds(m_sessionAccumulatedSeconds);
    const qint64 remaining = m_sessionTextLength - m_sessionStartOffset;
    const double completed = remaining < 1
        ? 0.0
        : std::min(static_cast<double>(characters) / static_cast<double>(remaining), 1.0);

    m_tracker->trackListeningFinished(*m_sessionId, currentVoice(), m_audio->currentRate(), characters, words,
                                      durationMs, completed, reason);

    m_sessionId.reset();
    m_sessionAccumulatedSeconds = 0;
    m_sessionPlayingStartDate.reset();
    if (reason == ListeningEndReason::pause)
        return;
    m_sessionText.reset();
    m_sessionTextLength = 0;
    m_sessionContentHostname.reset();
    m_sessionWebsiteContext.reset();
    m_sessionStartOffset = 0;
}

void ListeningSessionService::handleAudioState(AudioState state)
{
    m_previousAudioState = state;
    switch (state) {
    case AudioState::playing:
        m_pendingEndReason.reset();
        if (!m_sessionId && m_sessionText && m_sessionContentHostname)
            beginSession(*m_sessionText, *m_sessionContentHostname, m_sessionWebsiteContext,
                         m_audio->currentSpokenOffset());
        if (!m_sessionPlayingStartDate)
            m_sessionPlayingStartDate = now();
        break;
    case AudioState::paused:
        accumulatePlayingTime();
        flushTextListened(TextListenedEndReason::listeningFinished);
        endSession(ListeningEndReason::pause);
        break;
    case AudioState::idle: {
        accumulatePlayingTime();
        flushTextListened(TextListenedEndReason::listeningFinished);
        const ListeningEndReason reason = m_pendingEndReason.value_or(ListeningEndReason::completed);
        m_pendingEndReason.reset();
        endSession(reason);
        break;
    }
    case AudioState::buffering:
        break;
    }
}

void ListeningSessionService::handleCancellation()
{
    if (!m_sessionId)
        return;
    const ListeningEndReason reason = m_pendingEndReason.value_or(ListeningEndReason::error);
    accumulatePlayingTime();
    flushTextListened(TextListenedEndReason::listeningFinished);
    endSession(reason);
}

void ListeningSessionService::handleTermination()
{
    m_pendingEndReason = ListeningEndReason::exit;
    accumulatePlayingTime();
    flushTextListened(TextListenedEndReason::listeningFinished);
    endSession(ListeningEndReason::exit);
}

void ListeningSessionService::cutSegment(TextListenedEndReason reason)
{
    if (!m_sessionId)
        return;
    const AudioState noted = m_previousAudioState;
    accumulatePlayingTime();
    flushTextListened(reason);
    if (noted == AudioState::playing)
        m_sessionPlayingStartDate = now();
}

void ListeningSessionService::handleVoiceChange()
{
    const VoiceProperties voice = currentVoice();
    if (!m_hasSeenInitialVoice) {
        m_lastSeenVoice = voice;
        m_hasSeenInitialVoice = true;
        return;
    }
    if (voice.slug == m_lastSeenVoice.slug)
        return;
    const VoiceProperties previous = m_lastSeenVoice;
    m_lastSeenVoice = voice;
    if (previous.slug == QStringLiteral("undefined"))
        return;
    cutSegment(TextListenedEndReason::voiceSelected);
    m_tracker->trackVoiceSelected(m_sessionId, previous, voice, m_audio->currentRate(), onboardingDemoContext());
}

void ListeningSessionService::handleSpeedChange(float speed)
{
    if (!m_hasSeenInitialSpeed) {
        m_lastSeenSpeedFactor = speed;
        m_hasSeenInitialSpeed = true;
        return;
    }
    if (std::fabs(speed - m_lastSeenSpeedFactor) <= 0.000001f)
        return;
    const float previous = m_lastSeenSpeedFactor;
    m_lastSeenSpeedFactor = speed;
    cutSegment(TextListenedEndReason::speedSelected);
    m_tracker->trackSpeedSelected(m_sessionId, currentVoice(), previous, speed, onboardingDemoContext());
}

VoiceProperties ListeningSessionService::currentVoice() const
{
    return VoiceProperties::from(m_audio->currentVoice());
}

std::optional<OnboardingDemoContext> ListeningSessionService::onboardingDemoContext() const
{
    if (!m_onboardingDemoContextProvider)
        return std::nullopt;
    return m_onboardingDemoContextProvider();
}

fdn::UptimeInstant ListeningSessionService::now() const
{
    return m_clock.uptimeNow();
}

qint64 ListeningSessionService::wordCount(const QString& text)
{
    qint64 words = 0;
    bool inWord = false;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = graphemes.toNextBoundary();
        if (end <= start)
            end = text.size();
        // A cluster is white space when its base character is.
        char32_t base = text.at(start).unicode();
        if (QChar::isHighSurrogate(base) && start + 1 < end && text.at(start + 1).isLowSurrogate())
            base = QChar::surrogateToUcs4(text.at(start), text.at(start + 1));
        const bool space = QChar::isSpace(base);
        if (!space && !inWord)
            ++words;
        inWord = !space;
        start = end;
    }
    return words;
}

} // namespace vorela
