#include "ReadAloud/headless_interactor.h"

#include "PerceivedLatency/latency_tracker.h"
#include "Telemetry/telemetry_event.h"

#include "Foundation/attempt.h"
#include "Foundation/follow.h"

#include <cmath>
#include <utility>

namespace vorela::readaloud {

namespace {

QString stateName(AudioState state)
{
    switch (state) {
    case AudioState::idle:
        return QStringLiteral("idle");
    case AudioState::playing:
        return QStringLiteral("playing");
    case AudioState::paused:
        return QStringLiteral("paused");
    case AudioState::buffering:
        return QStringLiteral("buffering");
    }
    return QStringLiteral("idle");
}

QString errorDescription(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ContentSelectorServiceError& e) {
        return e.localizedDescription();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

const QString kPlaySource = QStringLiteral("play");

} // namespace

void HeadlessInteractorState::setPlaybackSuspended(bool suspended)
{
    if (m_isPlaybackSuspended == suspended)
        return;
    m_isPlaybackSuspended = suspended;
    Q_EMIT isPlaybackSuspendedChanged(suspended);
}

std::shared_ptr<HeadlessInteractor> HeadlessInteractor::create(std::shared_ptr<AudioServiceProtocol> audio,
                                                               std::shared_ptr<ContentSelectorService> contentSelector,
                                                               std::shared_ptr<ReadAloudNeighbours> neighbours,
                                                               fdn::Clock* clock,
                                                               std::shared_ptr<TTSVoiceIntentReconciling> reconciler)
{
    std::shared_ptr<HeadlessInteractor> interactor(
        new HeadlessInteractor(std::move(audio), std::move(contentSelector), std::move(neighbours), clock));
    interactor->m_reconciler = std::move(reconciler);
    interactor->subscribe();
    return interactor;
}

HeadlessInteractor::HeadlessInteractor(std::shared_ptr<AudioServiceProtocol> audio,
                                       std::shared_ptr<ContentSelectorService> contentSelector,
                                       std::shared_ptr<ReadAloudNeighbours> neighbours, fdn::Clock* clock)
    : m_audio(std::move(audio))
    , m_contentSelector(std::move(contentSelector))
    , m_neighbours(std::move(neighbours))
    , m_clock(clock ? clock : &fdn::defaultClock())
    , m_listening(*m_clock, m_neighbours, [audio = m_audio.get()] { return audio->currentRate(); })
{
    m_lastUserId = currentUid();
}

HeadlessInteractor::~HeadlessInteractor()
{
    for (auto& task : m_cancellables)
        task.cancel();
}

void HeadlessInteractor::subscribe()
{
    std::weak_ptr<HeadlessInteractor> weak = weak_from_this();
    m_cancellables.push_back(fdn::followWhileAlive(weak, m_audio->spokenCharacterOffsetPublisher(),
                                                   [](HeadlessInteractor& self, qint64 offset) {
        self.m_listening.setSpokenOffset(offset);
    }));
    m_cancellables.push_back(
        fdn::followWhileAlive(weak, m_audio->statePublisher(),
                              [](HeadlessInteractor& self, AudioState state) { self.handleAudioState(state); }));
}

std::optional<QString> HeadlessInteractor::currentUid() const
{
    auto user = m_neighbours->currentUser();
    if (!user)
        return std::nullopt;
    return user->uid;
}

bool HeadlessInteractor::passesSignedInGate() const
{
    auto user = m_neighbours->currentUser();
    return user && !user->isAnonymous;
}

void HeadlessInteractor::handleCurrentUserChanged(const std::optional<ReadAloudUser>& user)
{
    std::optional<QString> uid = user ? std::optional<QString>(user->uid) : std::nullopt;
    if (uid == m_lastUserId)
        return;
    m_lastUserId = uid;
    if (m_lastReadProvenance)
        m_lastReadProvenance->websiteHostname.reset();
}

void HeadlessInteractor::applySpeedPreference(float speedRate)
{
    if (std::abs(m_audio->currentRate() - speedRate) >= 0.0001f)
        m_audio->setRate(speedRate);
}

void HeadlessInteractor::applyVoicePreference(const QString& voiceId, qint64 ttsEngineRaw)
{
    if (!voiceId.isEmpty())
        queueReconciliation(ttsEngineRaw);
}

void HeadlessInteractor::applyEnginePreference(qint64 ttsEngineRaw)
{
    const auto mode = ttsEngineRaw == 1 ? playback::SynthesisMode::localInference
                                        : playback::SynthesisMode::networkRequest;
    if (m_audio->synthesisMode() != mode)
        m_audio->setSynthesisMode(mode);
    queueReconciliation(ttsEngineRaw);
}

void HeadlessInteractor::queueReconciliation(qint64 ttsEngineRaw)
{
    if (!m_reconciler)
        return;
    const auto engine = ttsEngineRaw == 1 ? speech::TTSEngine::localML : speech::TTSEngine::vorelaCloud;
    std::shared_ptr<TTSVoiceIntentReconciling> reconciler = m_reconciler;
    auto reconcile = [reconciler, engine]() -> QCoro::Task<void> { co_await reconciler->reconcile(engine, true); };
    m_reconciliations.chain(fdn::mainExecutor(), std::move(reconcile));
}

void HeadlessInteractor::handleSessionDeleted(const QString& text)
{
    if (m_lastReadProvenance && m_lastReadProvenance->text == text)
        m_lastReadProvenance.reset();
    m_listening.forgetText(text);
    m_audio->clearCurrentTextIfMatches(text);
}

void HeadlessInteractor::handleAudioState(AudioState state)
{
    m_listening.follow(state);
    if (state == AudioState::idle && !m_isStoppedByUser && m_neighbours->enqueueSelectedText())
        autoContinueIfSelectionChanged();
}

bool HeadlessInteractor::isBlockedByDictation(const QString& source, ReadAloudNeighbours& neighbours)
{
    if (!neighbours.isDictationRecording())
        return false;
    EventAttributes attributes;
    attributes[QStringLiteral("tts.block_source")] = source;
    neighbours.emitEvent(QStringLiteral("tts.dictation_blocked"), std::nullopt, attributes);
    return true;
}

bool HeadlessInteractor::isSameText(const QString& a, const QString& b)
{
    auto reduce = [](const QString& text) {
        QString out;
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t code = text.at(i).unicode();
            qsizetype width = 1;
            if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
                width = 2;
            }
            if (QChar::isLetterOrNumber(code))
                out.append(text.mid(i, width));
            i += width - 1;
        }
        return out;
    };
    return reduce(a) == reduce(b);
}

QUuid HeadlessInteractor::recordListenRequested(const QString& entrypoint, const QString& intent)
{
    const QUuid sessionId = QUuid::createUuid();
    EventAttributes attributes;
    attributes[QStringLiteral("flow.entrypoint")] = entrypoint;
    attributes[QStringLiteral("tts.intent")] = intent;
    attributes[QStringLiteral("tts.previous_state")] = stateName(m_audio->state());
    attributes[QStringLiteral("tts.playback_suspended")] = m_state.isPlaybackSuspended();
    m_neighbours->emitEvent(QStringLiteral("tts.listen.requested"), sessionId, attributes);
    return sessionId;
}

TTSPlaybackTelemetryContext HeadlessInteractor::telemetryContext(
    QUuid sessionId, const QString& entrypoint, const QString& sourceType, const QString& text,
    const std::optional<ContentSelectionResult>& result) const
{
    TTSPlaybackTelemetryContext context;
    context.sessionId = sessionId;
    context.entrypoint = entrypoint;
    context.sourceType = sourceType;
    if (result) {
        context.extractionMethod = result->extractionMethod;
        context.sourceAppFamily = result->sourceAppFamily;
    }
    context.textLengthBucket = vorela::textLengthBucket(text);
    return context;
}

void HeadlessInteractor::playText(const QString& text, QUuid sessionId, const TTSPlaybackTelemetryContext& context,
                                  const std::optional<QString>& websiteHostname, bool isFromScreenshot,
                                  const std::optional<fdn::TaskHandle<std::optional<QString>>>& pendingHostname,
                                  const std::optional<TextSource>& replayed)
{
    if (isBlockedByDictation(QStringLiteral("headless.playText"), *m_neighbours))
        return;
    m_listening.end();
    m_isStoppedByUser = false;
    const std::optional<QString> host = isFromScreenshot ? std::nullopt : websiteHostname;
    TextSource source;
    if (replayed)
        source = *replayed;
    else if (!isFromScreenshot)
        source = TextSource{m_contentSelector->lastPlayApplicationName(),
                            m_contentSelector->lastPlayApplicationBundleId()};
    m_lastReadProvenance = PlaybackProvenance{text, host, sessionId, currentUid(), source};
    m_audio->play(text, context);
    m_listening.begin(sessionId, text);
    const QString sourceApplication = isFromScreenshot ? QStringLiteral("screenshot")
                                                       : source.applicationName.value_or(QStringLiteral("undefined"));
    m_neighbours->startListeningSession(text, sourceApplication, host);
    saveTTSSession(sessionId, text, isFromScreenshot, source);
    if (pendingHostname && !host && !isFromScreenshot)
        takeHostnameLater(sessionId, *pendingHostname);
}

// The host name joins the reading it was looked up for, unless another reading began meanwhile.
void HeadlessInteractor::takeHostnameLater(QUuid sessionId, fdn::TaskHandle<std::optional<QString>> pending)
{
    std::weak_ptr<HeadlessInteractor> weak = weak_from_this();
    auto attach = [weak, sessionId, pending]() -> QCoro::Task<void> {
        std::optional<QString> host;
        try {
            host = co_await pending.value();
        } catch (...) {
            co_return;
        }
        auto self = weak.lock();
        if (!self || !host || !self->m_listening.isCurrent(sessionId))
            co_return;
        if (self->m_lastReadProvenance && self->m_lastReadProvenance->playbackSessionId == sessionId)
            self->m_lastReadProvenance->websiteHostname = host;
        self->m_neighbours->attachListeningWebsiteHostname(*host);
    };
    fdn::spawn(std::move(attach));
}

void HeadlessInteractor::saveTTSSession(QUuid id, const QString& text, bool isFromScreenshot, const TextSource& source)
{
    StoredTTSSession session{id, text, std::nullopt, std::nullopt};
    if (!isFromScreenshot) {
        session.targetAppName = source.applicationName;
        session.targetAppBundleId = source.applicationBundleId;
    }
    std::weak_ptr<HeadlessInteractor> weak = weak_from_this();
    auto store = [weak, session = std::move(session)]() -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self || !self->m_neighbours->saveListeningHistory())
            co_return;
        std::shared_ptr<ReadAloudNeighbours> neighbours = self->m_neighbours;
        self.reset();
        auto storeSessionCall = [&] { return neighbours->storeSession(session); };
        std::exception_ptr failure = co_await fdn::attempt(storeSessionCall);
        self = weak.lock();
        if (failure) {
            if (self)
                self->m_logger.error(
                    QString(QStringLiteral("Failed to save TTS session: ") + errorDescription(failure)));
            co_return;
        }
        if (self)
            self->m_listening.markStored(session.id);
        neighbours->postSessionDidSave();
    };
    fdn::spawn(std::move(store));
}

std::optional<HeadlessInteractor::PlaybackProvenance> HeadlessInteractor::validProvenance() const
{
    if (!m_lastReadProvenance)
        return std::nullopt;
    if (m_audio->currentTextPlaybackSessionId() != std::optional<QUuid>(m_lastReadProvenance->playbackSessionId))
        return std::nullopt;
    if (m_lastReadProvenance->userId != currentUid())
        return std::nullopt;
    return m_lastReadProvenance;
}

HeadlessInteractor::TextSource HeadlessInteractor::replaySource(const QString& text) const
{
    if (m_lastReadProvenance && m_lastReadProvenance->text == text && m_lastReadProvenance->userId == currentUid())
        return m_lastReadProvenance->source;
    return TextSource{};
}

std::optional<QString> HeadlessInteractor::replayWebsiteHostname(const QString& text) const
{
    auto provenance = validProvenance();
    if (provenance && provenance->text == text)
        return provenance->websiteHostname;
    return std::nullopt;
}

void HeadlessInteractor::startTracked(QCoro::Task<void> (HeadlessInteractor::*body)())
{
    std::weak_ptr<HeadlessInteractor> weak = weak_from_this();
    auto run = [weak, body]() -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        co_await ((*self).*body)();
    };
    fdn::spawn(std::move(run));
}

// Read actions.

void HeadlessInteractor::playSelection()
{
    if (m_state.isPlaybackSuspended() || !passesSignedInGate()) {
        dropPreparedSelection();
        return;
    }
    if (LatencyTracker::trackedSources.contains(kPlaySource))
        m_neighbours->startLatencyMeasurement();
    if (m_prepared) {
        takePreparedSelectionNow();
        return;
    }
    startTracked(&HeadlessInteractor::readSelection);
}

void HeadlessInteractor::playScreenshot()
{
    if (m_state.isPlaybackSuspended() || !passesSignedInGate()) {
        dropPreparedScreenshot();
        return;
    }
    // A prepared capture is the reading's now: the capture shows it or, bailing, lets it go.
    std::exchange(m_preparedScreenshotExpiry, {}).cancel();
    startTracked(&HeadlessInteractor::readScreenshot);
}

QCoro::Task<void> HeadlessInteractor::readSelection()
{
    const QUuid sessionId = recordListenRequested(QStringLiteral("shortcut"), QStringLiteral("listen_selection"));
    std::weak_ptr<HeadlessInteractor> weak = weak_from_this();
    SelectionOutcome outcome = co_await playSelectionIfPresent(QStringLiteral("shortcut"), sessionId);
    auto self = weak.lock();
    if (!self)
        co_return;
    if (outcome.kind != SelectionKind::ready)
        self->replayUnlessRefused(outcome, sessionId, QStringLiteral("shortcut"));
}

QCoro::Task<HeadlessInteractor::SelectionOutcome> HeadlessInteractor::playSelectionIfPresent(QString entrypoint,
                                                                                             QUuid sessionId)
{
    std::weak_ptr<HeadlessInteractor> weak = weak_from_this();
    ContentSelectionTelemetryContext context{sessionId, entrypoint};
    SelectionOutcome outcome;
    auto fetchSelectionCall = [&] { return fetchSelection(context); };
    auto fetchSelectionAttempt = co_await fdn::attempt(fetchSelectionCall);
    std::exception_ptr failure = std::move(fetchSelectionAttempt).into(outcome);
    auto self = weak.lock();
    if (!self)
        co_return SelectionOutcome{};
    if (failure) {
        self->m_logger.error(QString(QStringLiteral("Selection fetch failed (") + entrypoint + QStringLiteral("): ")
                                     + errorDescription(failure)));
        co_return SelectionOutcome{};
    }
    self->playFound(outcome, entrypoint, sessionId);
    co_return outcome;
}

void HeadlessInteractor::playFound(const SelectionOutcome& outcome, const QString& entrypoint, QUuid sessionId)
{
    if (outcome.kind != SelectionKind::ready)
        return;
    const ContentSelectionResult& result = *outcome.result;
    const QString& text = result.content.value;
    playText(text, sessionId, telemetryContext(sessionId, entrypoint, QStringLiteral("selection"), text, result),
             result.websiteHostname, false, result.pendingHostname);
}

QCoro::Task<HeadlessInteractor::SelectionOutcome> HeadlessInteractor::fetchSelection(
    ContentSelectionTelemetryContext context)
{
    std::shared_ptr<ContentSelectorService> selector = m_contentSelector;
    ContentSelectionStatus status = co_await selector->getFrontmostHighlightedContent(false, context);
    co_return outcomeOf(status);
}

HeadlessInteractor::SelectionOutcome HeadlessInteractor::outcomeOf(const ContentSelectionStatus& status)
{
    const auto* found = std::get_if<ContentSelectionResult>(&status);
    if (!found)
        return SelectionOutcome{SelectionKind::failed, std::nullopt, std::get<ContentSelectionFailed>(status).reason};
    ContentSelectionResult result = *found;
    result.content.value = result.content.value.trimmed();
    if (result.content.value.isEmpty())
        return SelectionOutcome{SelectionKind::empty, std::nullopt};
    return SelectionOutcome{SelectionKind::ready, std::move(result)};
}

void HeadlessInteractor::replayLastText(QUuid sessionId, const QString& entrypoint)
{
    std::optional<QString> text = m_audio->currentFullText();
    if (!text && m_lastReadProvenance)
        text = m_lastReadProvenance->text;
    if (!text) {
        m_neighbours->showSelectionFailedBanner(ContentSelectionFailureReason::allExtractionStrategiesFailed);
        return;
    }
    playText(*text, sessionId, telemetryContext(sessionId, entrypoint, QStringLiteral("replay"), *text, std::nullopt),
             replayWebsiteHostname(*text), false, std::nullopt, replaySource(*text));
}

// A selection left unread because the clipboard could not be kept safe says so: the last text
// again would read what the user did not select.
void HeadlessInteractor::replayUnlessRefused(const SelectionOutcome& outcome, QUuid sessionId,
                                             const QString& entrypoint)
{
    if (outcome.kind == SelectionKind::failed
        && outcome.failure == ContentSelectionFailureReason::clipboardCannotBeKept) {
        m_neighbours->showSelectionFailedBanner(outcome.failure);
        return;
    }
    replayLastText(sessionId, entrypoint);
}

void HeadlessInteractor::recordPipeline(const QString& phase, QUuid operationId, fdn::ContinuousInstant start,
                                        EventAttributes extra)
{
    EventAttributes attributes = std::move(extra);
    attributes[QStringLiteral("operation.id")] = operationId.toString(QUuid::WithoutBraces).toUpper();
    attributes[QStringLiteral("capture.entrypoint")] = QStringLiteral("shortcut");
    attributes[QStringLiteral("capture.pipeline_duration_ms")] = qint64(
        std::chrono::duration_cast<std::chrono::milliseconds>(m_clock->continuousNow() - start).count());
    m_neighbours->recordScreenshotPipeline(phase, attributes);
}

QCoro::Task<void> HeadlessInteractor::readScreenshot()
{
    std::shared_ptr<ReadAloudNeighbours> neighbours = m_neighbours;
    std::weak_ptr<HeadlessInteractor> weak = weak_from_this();
    const bool bail = co_await neighbours->screenshotShouldBailEarly();
    if (bail || !weak.lock()) {
        neighbours->dropPreparedScreenshotCapture();
        co_return;
    }
    const QUuid operationId = QUuid::createUuid();
    const QUuid sessionId = recordListenRequested(QStringLiteral("screenshot"), QStringLiteral("listen_screenshot"));
    const fdn::ContinuousInstant start = m_clock->continuousNow();
    neighbours->beginCaptureSession();
    // Ends the capture session on every path, the interactor's destruction included.
    struct SessionEnd
    {
        std::shared_ptr<ReadAloudNeighbours> n;
        ~SessionEnd() { n->endCaptureSession(); }
    } sessionEnd{neighbours};

    std::optional<QImage> image;
    std::optional<ScreenshotReadError> captureError;
    try {
        image = co_await neighbours->captureScreenshot(operationId);
    } catch (const ScreenshotReadError& e) {
        captureError = e;
    } catch (const std::exception& e) {
        captureError = ScreenshotReadError{ScreenshotReadError::Kind::other, QString::fromUtf8(typeid(e).name())};
    }
    if (!weak.lock())
        co_return;
    if (image) {
        neighbours->startLatencyMeasurement();
        std::optional<QString> text = co_await neighbours->recognizeText(*image, operationId);
        auto self = weak.lock();
        if (!self)
            co_return;
        EventAttributes extra;
        if (text && !text->isEmpty()) {
            self->playText(*text, sessionId,
                           self->telemetryContext(sessionId, QStringLiteral("screenshot"),
                                                  QStringLiteral("screenshot_ocr"), *text, std::nullopt),
                           std::nullopt, true);
            neighbours->reportScreenshotOutcome(ScreenshotReadOutcome::ttsStarted);
            extra[QStringLiteral("capture.pipeline_outcome")] = QStringLiteral("tts_started");
            extra[QStringLiteral("capture.clipboard_written")] = false;
            self->recordPipeline(QStringLiteral("complete"), operationId, start, std::move(extra));
        } else {
            neighbours->reportScreenshotOutcome(ScreenshotReadOutcome::emptyOCR);
            extra[QStringLiteral("capture.pipeline_outcome")] = QStringLiteral("empty_ocr_result");
            self->recordPipeline(QStringLiteral("failed"), operationId, start, std::move(extra));
            neighbours->beep();
        }
        co_return;
    }
    auto self = weak.lock();
    EventAttributes extra;
    using Kind = ScreenshotReadError::Kind;
    switch (captureError->kind) {
    case Kind::userCancelled:
        neighbours->reportScreenshotOutcome(ScreenshotReadOutcome::userCancelled);
        self->recordPipeline(QStringLiteral("cancelled"), operationId, start, std::move(extra));
        co_return;
    case Kind::shortcutDisabled:
        neighbours->reportScreenshotOutcome(ScreenshotReadOutcome::shortcutDisabled);
        extra[QStringLiteral("capture.failure_reason")] = QStringLiteral("shortcut_disabled");
        break;
    case Kind::shortcutLikelyBlocked:
        neighbours->reportScreenshotOutcome(ScreenshotReadOutcome::shortcutLikelyBlocked);
        extra[QStringLiteral("capture.failure_reason")] = QStringLiteral("shortcut_likely_blocked");
        extra[QStringLiteral("capture.consecutive_blocked_count")] = neighbours->consecutiveBlockedCount();
        break;
    case Kind::screenRecordingDenied:
        neighbours->reportScreenshotOutcome(ScreenshotReadOutcome::otherFailure);
        extra[QStringLiteral("capture.failure_reason")] = QStringLiteral("screen_recording_denied");
        break;
    case Kind::other:
        neighbours->reportScreenshotOutcome(ScreenshotReadOutcome::otherFailure);
        extra[QStringLiteral("capture.failure_reason")] = captureError->typeName;
        break;
    }
    self->recordPipeline(QStringLiteral("failed"), operationId, start, std::move(extra));
    neighbours->beep();
}

void HeadlessInteractor::autoContinueIfSelectionChanged()
{
    if (m_state.isPlaybackSuspended() || m_neighbours->activeCaptureSessions() > 0)
        return;
    startTracked(&HeadlessInteractor::autoContinue);
}

QCoro::Task<void> HeadlessInteractor::autoContinue()
{
    std::weak_ptr<HeadlessInteractor> weak = weak_from_this();
    std::shared_ptr<ContentSelectorService> selector = m_contentSelector;
    std::optional<ContentSelectionStatus> status;
    try {
        status = co_await selector->getFrontmostHighlightedContent(false, std::nullopt);
    } catch (...) {
        co_return;
    }
    auto self = weak.lock();
    if (!self || self->m_audio->state() != AudioState::idle)
        co_return;
    auto* result = std::get_if<ContentSelectionResult>(&*status);
    if (!result || result->content.value.isEmpty() || !self->m_lastReadProvenance
        || isSameText(result->content.value, self->m_lastReadProvenance->text))
        co_return;
    const QUuid sessionId = self->recordListenRequested(QStringLiteral("auto_continue"),
                                                        QStringLiteral("auto_continue"));
    const QString text = result->content.value;
    self->playText(
        text, sessionId,
        self->telemetryContext(sessionId, QStringLiteral("auto_continue"), QStringLiteral("selection"), text, *result),
        result->websiteHostname, false, result->pendingHostname);
}

// Playback controls.

void HeadlessInteractor::togglePlayback()
{
    if (!passesSignedInGate())
        return;
    switch (m_audio->state()) {
    case AudioState::idle:
        startTracked(&HeadlessInteractor::toggleFromIdle);
        break;
    case AudioState::paused:
        if (!isBlockedByDictation(QStringLiteral("headless.resume.inMenuToggle"), *m_neighbours)) {
            m_isStoppedByUser = false;
            m_audio->resume();
        }
        break;
    case AudioState::playing:
    case AudioState::buffering:
        m_isStoppedByUser = true;
        m_audio->pause();
        break;
    }
}

QCoro::Task<void> HeadlessInteractor::toggleFromIdle()
{
    std::weak_ptr<HeadlessInteractor> weak = weak_from_this();
    std::shared_ptr<ReadAloudNeighbours> neighbours = m_neighbours;
    const QUuid sessionId = recordListenRequested(QStringLiteral("in_menu"), QStringLiteral("listen_selection"));
    SelectionOutcome outcome = co_await playSelectionIfPresent(QStringLiteral("in_menu"), sessionId);
    if (!weak.lock())
        co_return;
    if (outcome.kind == SelectionKind::empty)
        neighbours->beep();
    else if (outcome.kind == SelectionKind::failed)
        neighbours->showSelectionFailedBanner(outcome.failure);
}

void HeadlessInteractor::onMenuBarPlayPauseCommand(bool ignoreSuspension, bool checkSelectionWhilePaused)
{
    if (!ignoreSuspension && m_state.isPlaybackSuspended())
        return;
    if (!passesSignedInGate())
        return;
    const AudioState state = m_audio->state();
    if (state == AudioState::playing || state == AudioState::buffering) {
        m_isStoppedByUser = true;
        m_audio->pause();
        return;
    }
    if (state != AudioState::paused || checkSelectionWhilePaused) {
        if (LatencyTracker::trackedSources.contains(kPlaySource))
            m_neighbours->startLatencyMeasurement();
        startTracked(&HeadlessInteractor::readSelectionFromMenuBar);
        return;
    }
    if (isBlockedByDictation(QStringLiteral("headless.resume.menuBarToggle"), *m_neighbours))
        return;
    if (LatencyTracker::trackedSources.contains(kPlaySource))
        m_neighbours->startLatencyMeasurement();
    m_isStoppedByUser = false;
    m_audio->resume();
}

QCoro::Task<void> HeadlessInteractor::readSelectionFromMenuBar()
{
    std::weak_ptr<HeadlessInteractor> weak = weak_from_this();
    std::shared_ptr<ReadAloudNeighbours> neighbours = m_neighbours;
    const QUuid sessionId = recordListenRequested(QStringLiteral("menu_bar"), QStringLiteral("listen_selection"));
    SelectionOutcome outcome;
    auto fetchSelectionCall = [&] {
        return fetchSelection(ContentSelectionTelemetryContext{sessionId, QStringLiteral("menu_bar")});
    };
    auto fetchSelectionAttempt = co_await fdn::attempt(fetchSelectionCall);
    std::exception_ptr failure = std::move(fetchSelectionAttempt).into(outcome);
    auto self = weak.lock();
    if (!self)
        co_return;
    if (failure) {
        self->m_logger.error(
            QString(QStringLiteral("Menu bar play/pause command failed: ") + errorDescription(failure)));
        neighbours->beep();
        co_return;
    }
    switch (outcome.kind) {
    case SelectionKind::empty:
        self->resumeOrReplayFromMenuBar(sessionId);
        co_return;
    case SelectionKind::failed:
        if (outcome.failure == ContentSelectionFailureReason::clipboardCannotBeKept) {
            neighbours->showSelectionFailedBanner(outcome.failure);
            co_return;
        }
        if (self->m_audio->state() != AudioState::paused && !self->m_audio->currentFullText()
            && !self->m_lastReadProvenance)
            neighbours->showSelectionFailedBanner(outcome.failure);
        self->resumeOrReplayFromMenuBar(sessionId);
        co_return;
    case SelectionKind::ready:
        break;
    }
    const ContentSelectionResult& result = *outcome.result;
    const QString& text = result.content.value;
    const bool known = isSameText(text, self->m_audio->currentFullText().value_or(QString()))
        || isSameText(text, self->m_lastReadProvenance ? self->m_lastReadProvenance->text : QString());
    if (known) {
        self->resumeOrReplayFromMenuBar(sessionId);
        co_return;
    }
    self->playText(
        text, sessionId,
        self->telemetryContext(sessionId, QStringLiteral("menu_bar"), QStringLiteral("selection"), text, result),
        result.websiteHostname, false, result.pendingHostname);
}

void HeadlessInteractor::resumeOrReplayFromMenuBar(QUuid sessionId)
{
    if (m_audio->state() == AudioState::paused) {
        if (!isBlockedByDictation(QStringLiteral("headless.resume.menuBarTaskNoSelection"), *m_neighbours)) {
            m_isStoppedByUser = false;
            m_audio->resume();
        }
        return;
    }
    std::optional<QString> text = m_audio->currentFullText();
    if (!text && m_lastReadProvenance)
        text = m_lastReadProvenance->text;
    if (!text) {
        m_neighbours->beep();
        return;
    }
    playText(*text, sessionId,
             telemetryContext(sessionId, QStringLiteral("menu_bar"), QStringLiteral("replay"), *text, std::nullopt),
             replayWebsiteHostname(*text), false, std::nullopt, replaySource(*text));
}

void HeadlessInteractor::stopPlayback()
{
    if (!passesSignedInGate())
        return;
    m_isStoppedByUser = true;
    m_neighbours->markListeningSessionStopped();
    m_audio->stop();
}

float HeadlessInteractor::normalizedSpeed(float speed)
{
    if (std::isnan(speed) || speed >= 4.5f)
        return 4.5f;
    return std::round(std::max(speed, 0.4f) * 20.0f) / 20.0f;
}

void HeadlessInteractor::changeSpeed(float speed)
{
    if (!passesSignedInGate())
        return;
    const float rate = normalizedSpeed(speed);
    m_audio->setRate(rate);
    m_neighbours->setSpeedPreference(rate);
    m_neighbours->showSpeedTooltip(rate, m_neighbours->showSpeedAsWPM());
}

void HeadlessInteractor::increaseSpeed()
{
    if (!passesSignedInGate())
        return;
    changeSpeed(m_audio->currentRate() + 0.05f);
}

void HeadlessInteractor::decreaseSpeed()
{
    if (!passesSignedInGate())
        return;
    changeSpeed(m_audio->currentRate() - 0.05f);
}

void HeadlessInteractor::changeVoice(playback::VoiceRef voice)
{
    if (!passesSignedInGate() || !voice)
        return;
    m_audio->setVoice(voice);
    const QString id = voice->id();
    if (m_neighbours->voiceIdPreference() != std::optional<QString>(id))
        m_neighbours->setVoiceIdPreference(id);
}

} // namespace vorela::readaloud
