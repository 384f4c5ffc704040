// The one entry of every request to read aloud: finds the text (selection, screenshot or the
// text read last), hands it to the playback service and keeps the bookkeeping of each reading
// (provenance, listening statistics, stored session). Main thread only.
#pragma once

#include "ReadAloud/content_selector_service.h"
#include "ReadAloud/listening_record.h"

#include "Playback/audio_service.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <QImage>
#include <QObject>
#include <QUuid>

#include <map>
#include <memory>
#include <optional>

namespace vorela::readaloud {

using playback::AudioServiceProtocol;
using playback::AudioState;
using playback::TTSPlaybackTelemetryContext;

// The suspension flag that onboarding sets while it runs and the mini player follows (its menu
// button hides while suspended). Observers hear only real changes. Main thread only.
class HeadlessInteractorState final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        bool isPlaybackSuspended READ isPlaybackSuspended WRITE setPlaybackSuspended NOTIFY isPlaybackSuspendedChanged)

public:
    using QObject::QObject;

    bool isPlaybackSuspended() const { return m_isPlaybackSuspended; }
    void setPlaybackSuspended(bool suspended);

Q_SIGNALS:
    void isPlaybackSuspendedChanged(bool suspended);

private:
    bool m_isPlaybackSuspended = false;
};

// The contract the status item, the mini player, the shortcuts and the settings hold.
class HeadlessInteracting
{
public:
    virtual ~HeadlessInteracting() = default;
    // Where changes of the suspension flag are signalled; null for an implementation without one.
    virtual HeadlessInteractorState* state() { return nullptr; }
    virtual bool isPlaybackSuspended() const = 0;
    virtual void setPlaybackSuspended(bool suspended) = 0;
    virtual void playSelection() = 0;
    // The read shortcut went down: what does not depend on how the press ends starts now (the
    // selection, the voice's first chunk) and waits for `playSelection`; nothing is heard,
    // stored or reported before it.
    virtual void prepareSelection() {}
    // The press that prepared came to nothing: its work is dropped unseen.
    virtual void dropPreparedSelection() {}
    virtual void playScreenshot() = 0;
    // The screenshot shortcut went down: the capture overlay is made and drawn unseen, for
    // `playScreenshot` to show; nothing is shown, stored or reported before it.
    virtual void prepareScreenshot() {}
    virtual void dropPreparedScreenshot() {}
    virtual void togglePlayback() = 0;
    virtual void onMenuBarPlayPauseCommand(bool ignoreSuspension, bool checkSelectionWhilePaused) = 0;
    virtual void stopPlayback() = 0;
    virtual void changeSpeed(float speed) = 0;
    virtual void increaseSpeed() = 0;
    virtual void decreaseSpeed() = 0;
    virtual void changeVoice(playback::VoiceRef voice) = 0;
};

struct ReadAloudUser
{
    QString uid;
    bool isAnonymous = false;
};

// A listening-history row.
struct StoredTTSSession
{
    QUuid id;
    QString text;
    std::optional<QString> targetAppName;
    std::optional<QString> targetAppBundleId;
};

// How a screenshot capture ended, as the disclaimer coordinator is told.
enum class ScreenshotReadOutcome {
    ttsStarted,
    emptyOCR,
    userCancelled,
    shortcutDisabled,
    shortcutLikelyBlocked,
    otherFailure
};

// Thrown by a capture; `kind` names the case, `typeName` the error's type for other failures.
struct ScreenshotReadError
{
    enum class Kind { userCancelled, shortcutDisabled, shortcutLikelyBlocked, screenRecordingDenied, other };
    Kind kind = Kind::other;
    QString typeName;
};

using EventAttributes = std::map<QString, QVariant>;

// Reconciles the selected voice with a synthesis engine; the interactor queues one after the other.
class TTSVoiceIntentReconciling
{
public:
    virtual ~TTSVoiceIntentReconciling() = default;
    virtual QCoro::Task<void> reconcile(speech::TTSEngine targetEngine, bool verifyPersistedEngine) = 0;
};

// The least the interactor uses of its neighbours (signed-in user, dictation, settings, history,
// listening session, telemetry, screenshot and recognition, banner, beep, tooltips, latency).
class ReadAloudNeighbours
{
public:
    virtual ~ReadAloudNeighbours() = default;

    virtual std::optional<ReadAloudUser> currentUser() const = 0;
    virtual bool isDictationRecording() const = 0;
    virtual bool enqueueSelectedText() const = 0;
    virtual bool saveListeningHistory() const = 0;
    virtual bool showSpeedAsWPM() const = 0;
    virtual std::optional<QString> voiceIdPreference() const = 0;
    virtual void setSpeedPreference(float rate) = 0;
    virtual void setVoiceIdPreference(const QString& voiceId) = 0;

    // Throws on a failed open or store.
    virtual QCoro::Task<void> storeSession(StoredTTSSession session) = 0;
    virtual void postSessionDidSave() = 0;
    virtual void startListeningSession(const QString& text, const QString& sourceApplication,
                                       const std::optional<QString>& websiteHostname) = 0;
    // The running listening session's website, found after its start.
    virtual void attachListeningWebsiteHostname(const QString& websiteHostname) = 0;
    virtual void markListeningSessionStopped() = 0;
    virtual void recordListeningStats(std::optional<QUuid> sessionId, qint64 wordCount, double wallClockSeconds,
                                      double speedRate) = 0;

    virtual void emitEvent(const QString& name, std::optional<QUuid> sessionId, const EventAttributes& attributes) = 0;
    virtual void recordScreenshotPipeline(const QString& phase, const EventAttributes& attributes) = 0;

    virtual void startLatencyMeasurement() = 0;
    virtual void showSpeedTooltip(float rate, bool showWPM) = 0;
    // Says why nothing was read: no selection found, or the copy route left out for the clipboard.
    virtual void showSelectionFailedBanner(ContentSelectionFailureReason reason) = 0;
    virtual void beep() = 0;

    // True when the desktop's screenshot shortcut is unusable and the disclaimer took over.
    virtual QCoro::Task<bool> screenshotShouldBailEarly() = 0;
    virtual qint64 activeCaptureSessions() const = 0;
    virtual void beginCaptureSession() = 0;
    virtual void endCaptureSession() = 0;
    // Throws ScreenshotReadError.
    virtual QCoro::Task<QImage> captureScreenshot(QUuid operationId) = 0;
    // The next captureScreenshot's capture made ready unseen, or let go.
    virtual void prepareScreenshotCapture() {}
    virtual void dropPreparedScreenshotCapture() {}
    virtual QCoro::Task<std::optional<QString>> recognizeText(QImage image, QUuid operationId) = 0;
    virtual void reportScreenshotOutcome(ScreenshotReadOutcome outcome) = 0;
    virtual qint64 consecutiveBlockedCount() const = 0;
};

class HeadlessInteractor final : public HeadlessInteracting, public std::enable_shared_from_this<HeadlessInteractor>
{
public:
    // The application a text was read from; none for one whose source is not known.
    struct TextSource
    {
        std::optional<QString> applicationName;
        std::optional<QString> applicationBundleId;
    };

    struct PlaybackProvenance
    {
        QString text;
        std::optional<QString> websiteHostname;
        QUuid playbackSessionId;
        std::optional<QString> userId;
        TextSource source;
    };

    enum class SelectionKind { ready, empty, failed };
    struct SelectionOutcome
    {
        SelectionKind kind = SelectionKind::failed;
        std::optional<ContentSelectionResult> result;
        ContentSelectionFailureReason failure = ContentSelectionFailureReason::allExtractionStrategiesFailed;
    };

    // Subscribes to the playback service; call once after construction.
    static std::shared_ptr<HeadlessInteractor> create(std::shared_ptr<AudioServiceProtocol> audio,
                                                      std::shared_ptr<ContentSelectorService> contentSelector,
                                                      std::shared_ptr<ReadAloudNeighbours> neighbours,
                                                      fdn::Clock* clock = nullptr,
                                                      std::shared_ptr<TTSVoiceIntentReconciling> reconciler = {});
    ~HeadlessInteractor() override;

    HeadlessInteractorState* state() override { return &m_state; }
    bool isPlaybackSuspended() const override { return m_state.isPlaybackSuspended(); }
    void setPlaybackSuspended(bool suspended) override { m_state.setPlaybackSuspended(suspended); }
    void playSelection() override;
    void prepareSelection() override;
    void dropPreparedSelection() override;
    void playScreenshot() override;
    void prepareScreenshot() override;
    void dropPreparedScreenshot() override;
    void togglePlayback() override;
    void onMenuBarPlayPauseCommand(bool ignoreSuspension, bool checkSelectionWhilePaused) override;
    void stopPlayback() override;
    void changeSpeed(float speed) override;
    void increaseSpeed() override;
    void decreaseSpeed() override;
    void changeVoice(playback::VoiceRef voice) override;

    // Blocked exactly while a dictation records; then reports "tts.dictation_blocked".
    static bool isBlockedByDictation(const QString& source, ReadAloudNeighbours& neighbours);
    // Letters and numbers only, compared exactly.
    static bool isSameText(const QString& a, const QString& b);
    // 0.4 ... 4.5 on a 0.05 grid.
    static float normalizedSpeed(float speed);

    // The signed-in user changed (signing out included).
    void handleCurrentUserChanged(const std::optional<ReadAloudUser>& user);
    // The user's stored playback settings, each at start and on every change.
    void applySpeedPreference(float speedRate);
    void applyVoicePreference(const QString& voiceId, qint64 ttsEngineRaw);
    void applyEnginePreference(qint64 ttsEngineRaw);
    // A row of the listening history was deleted.
    void handleSessionDeleted(const QString& text);

    const std::optional<PlaybackProvenance>& lastReadProvenance() const { return m_lastReadProvenance; }
    bool isStoppedByUser() const { return m_isStoppedByUser; }
    bool hasPreparedSelection() const { return m_prepared.has_value(); }
    bool hasPreparedScreenshot() const { return m_preparedScreenshotExpiry.isValid(); }
    // An unclaimed preparation goes after this long (a release that never came).
    static constexpr std::chrono::seconds preparedSelectionLifetime{10};

private:
    // The selection read at the press, for the release to take.
    struct PreparedSelection
    {
        quint64 number = 0;
        fdn::TaskHandle<std::optional<EarlySelection>> read;
        fdn::TaskHandle<void> expiry;
    };

    HeadlessInteractor(std::shared_ptr<AudioServiceProtocol> audio,
                       std::shared_ptr<ContentSelectorService> contentSelector,
                       std::shared_ptr<ReadAloudNeighbours> neighbours, fdn::Clock* clock);
    void subscribe();

    bool passesSignedInGate() const;
    std::optional<QString> currentUid() const;
    void handleAudioState(AudioState state);
    QUuid recordListenRequested(const QString& entrypoint, const QString& intent);
    // `replayed`: the source of a text played again; none: the selection just read.
    void playText(const QString& text, QUuid sessionId, const TTSPlaybackTelemetryContext& context,
                  const std::optional<QString>& websiteHostname, bool isFromScreenshot,
                  const std::optional<fdn::TaskHandle<std::optional<QString>>>& pendingHostname = std::nullopt,
                  const std::optional<TextSource>& replayed = std::nullopt);
    void takeHostnameLater(QUuid sessionId, fdn::TaskHandle<std::optional<QString>> pending);
    void saveTTSSession(QUuid id, const QString& text, bool isFromScreenshot, const TextSource& source);
    // Where a text played again came from: the application of the reading it repeats, never the
    // one in front now (our own window, when the tray's row was used over it).
    TextSource replaySource(const QString& text) const;
    std::optional<PlaybackProvenance> validProvenance() const;
    std::optional<QString> replayWebsiteHostname(const QString& text) const;
    TTSPlaybackTelemetryContext telemetryContext(QUuid sessionId, const QString& entrypoint, const QString& sourceType,
                                                 const QString& text,
                                                 const std::optional<ContentSelectionResult>& result) const;

    QCoro::Task<void> readSelection();
    QCoro::Task<void> readPreparedSelection(PreparedSelection prepared);
    QCoro::Task<SelectionOutcome> takePreparedSelection(PreparedSelection prepared, QUuid sessionId);
    QCoro::Task<std::optional<EarlySelection>> prepareEarly(quint64 number, std::stop_token token);
    void cancelPrepared(PreparedSelection& prepared);
    QCoro::Task<SelectionOutcome> playSelectionIfPresent(QString entrypoint, QUuid sessionId);
    QCoro::Task<SelectionOutcome> fetchSelection(ContentSelectionTelemetryContext context);
    static SelectionOutcome outcomeOf(const ContentSelectionStatus& status);
    void playFound(const SelectionOutcome& outcome, const QString& entrypoint, QUuid sessionId);
    void takePreparedSelectionNow();
    void replayLastText(QUuid sessionId, const QString& entrypoint);
    void replayUnlessRefused(const SelectionOutcome& outcome, QUuid sessionId, const QString& entrypoint);
    QCoro::Task<void> readScreenshot();
    void recordPipeline(const QString& phase, QUuid operationId, fdn::ContinuousInstant start, EventAttributes extra);
    void autoContinueIfSelectionChanged();
    QCoro::Task<void> autoContinue();
    QCoro::Task<void> toggleFromIdle();
    QCoro::Task<void> readSelectionFromMenuBar();
    void resumeOrReplayFromMenuBar(QUuid sessionId);
    void startTracked(QCoro::Task<void> (HeadlessInteractor::*body)());
    void queueReconciliation(qint64 ttsEngineRaw);

    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.HeadlessInteractor")};
    std::shared_ptr<AudioServiceProtocol> m_audio;
    std::shared_ptr<ContentSelectorService> m_contentSelector;
    std::shared_ptr<ReadAloudNeighbours> m_neighbours;
    fdn::Clock* m_clock;
    std::vector<fdn::TaskHandle<void>> m_cancellables;
    std::shared_ptr<TTSVoiceIntentReconciling> m_reconciler;
    fdn::TaskSlot m_reconciliations;

    HeadlessInteractorState m_state;
    bool m_isStoppedByUser = true;
    std::optional<PlaybackProvenance> m_lastReadProvenance;
    std::optional<QString> m_lastUserId;
    std::optional<PreparedSelection> m_prepared;
    quint64 m_preparedCount = 0;
    // Drops an unclaimed prepared capture; invalid when none waits.
    fdn::TaskHandle<void> m_preparedScreenshotExpiry;

    ListeningRecord m_listening;
};

} // namespace vorela::readaloud
