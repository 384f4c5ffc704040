#pragma once
// The read-aloud practice: the user selects part of a sample passage and presses the read-aloud
// shortcut; the selection is read through the reading service with the spoken word highlighted,
// a pill shows buffering, playback and a seconds counter, and hints nudge an idle user. Every
// offset counts UTF-16 units of the passage. Main thread; every task holds the model weakly.

#include "OnboardingFlow/flow_session_state.h"
#include "OnboardingFlow/onboarding_analytics.h"
#include "OnboardingFlow/onboarding_services.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace OnboardingFlow {

enum class ListeningDemoStep { selectText, pressShortcut, playing, finished };

// "selectText"…: what analytics carry under "step".
QString caseName(ListeningDemoStep step);
// "select_text"…: the "onboarding.demo_step" attribute of observations.
QString observationName(ListeningDemoStep step);
// "zero", "1_32", "33_128", "129_512" or "513_plus" by user-perceived characters.
QString textLengthBucket(const QString& text);

// A half-open range of UTF-16 units.
struct TextSpan
{
    qsizetype lower = 0;
    qsizetype upper = 0;
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

class OnboardingListeningDemoNodeViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString step READ stepName NOTIFY stepChanged)
    Q_PROPERTY(bool isShortcutPressed READ isShortcutPressed NOTIFY isShortcutPressedChanged)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectedTextChanged)
    Q_PROPERTY(bool hasCompletedDemo READ hasCompletedDemo NOTIFY hasCompletedDemoChanged)
    Q_PROPERTY(bool hasPreviouslyCompleted READ hasPreviouslyCompleted NOTIFY hasPreviouslyCompletedChanged)
    // Length 0: no demonstration highlight.
    Q_PROPERTY(int ghostHighlightStart READ ghostHighlightStart NOTIFY ghostHighlightChanged)
    Q_PROPERTY(int ghostHighlightLength READ ghostHighlightLength NOTIFY ghostHighlightChanged)
    // Start -1: no spoken word.
    Q_PROPERTY(int wordHighlightStart READ wordHighlightStart NOTIFY highlightedWordRangeChanged)
    Q_PROPERTY(int wordHighlightLength READ wordHighlightLength NOTIFY highlightedWordRangeChanged)
    Q_PROPERTY(bool showListeningPill READ showListeningPill NOTIFY showListeningPillChanged)
    Q_PROPERTY(bool isBuffering READ isBuffering NOTIFY isBufferingChanged)
    Q_PROPERTY(bool isPlaybackActive READ isPlaybackActive NOTIFY isPlaybackActiveChanged)
    Q_PROPERTY(bool isPausedMidPlayback READ isPausedMidPlayback NOTIFY isPausedMidPlaybackChanged)
    Q_PROPERTY(int playbackSeconds READ playbackSeconds NOTIFY playbackSecondsChanged)
    Q_PROPERTY(bool showIdleKeyboardHint READ showIdleKeyboardHint WRITE setShowIdleKeyboardHint NOTIFY
                   showIdleKeyboardHintChanged)
    Q_PROPERTY(bool showSelectTextNudge READ showSelectTextNudge NOTIFY showSelectTextNudgeChanged)
    Q_PROPERTY(bool hasShortcutSetting READ hasShortcutSetting NOTIFY currentSettingChanged)
    // The display parts of the read-aloud combination; empty until it is loaded.
    Q_PROPERTY(QStringList shortcutKeys READ shortcutKeys NOTIFY currentSettingChanged)
    // In place of the keys where none set the shortcut off in this session: the command to bind.
    Q_PROPERTY(QString bindText READ bindText NOTIFY currentSettingChanged)
    Q_PROPERTY(QString sampleText READ sampleText CONSTANT)

public:
    static constexpr std::chrono::seconds defaultIdleHintDelay{12};
    static constexpr std::chrono::milliseconds ghostStepInterval{28};
    static constexpr std::chrono::milliseconds ghostHold{1100};
    static constexpr std::chrono::seconds bufferingFallback{1};
    static constexpr std::chrono::seconds selectNudgeDuration{3};

    // `dismissPlayer` closes the application's read-aloud player (nothing when empty); `clock`:
    // the default clock when null.
    OnboardingListeningDemoNodeViewModel(std::function<void(NodeFinishResult)> onFinish,
                                         OnboardingAnalyticsContext analytics,
                                         std::shared_ptr<OnboardingShortcutService> shortcutService,
                                         std::shared_ptr<OnboardingShortcutObservability> shortcutObservability,
                                         std::shared_ptr<OnboardingReadingService> readingService, QString voiceID,
                                         bool hasPreviouslyCompleted, QString sampleText,
                                         std::function<void()> dismissPlayer, fdn::Clock* clock = nullptr,
                                         QObject* parent = nullptr);
    ~OnboardingListeningDemoNodeViewModel() override;

    ListeningDemoStep step() const { return m_step; }
    QString stepName() const { return caseName(m_step); }
    bool isShortcutPressed() const { return m_isShortcutPressed; }
    const QString& selectedText() const { return m_selectedText; }
    bool hasCompletedDemo() const { return m_hasCompletedDemo; }
    bool hasPreviouslyCompleted() const { return m_hasPreviouslyCompleted; }
    std::optional<TextSpan> ghostHighlight() const { return m_ghostHighlight; }
    int ghostHighlightStart() const;
    int ghostHighlightLength() const;
    std::optional<TextSpan> highlightedWordRange() const { return m_highlightedWordRange; }
    int wordHighlightStart() const;
    int wordHighlightLength() const;
    bool showListeningPill() const { return m_showListeningPill; }
    bool isBuffering() const { return m_isBuffering; }
    bool isPlaybackActive() const { return m_isPlaybackActive; }
    bool isPausedMidPlayback() const { return m_isPausedMidPlayback; }
    int playbackSeconds() const { return m_playbackSeconds; }
    bool showIdleKeyboardHint() const { return m_showIdleKeyboardHint; }
    void setShowIdleKeyboardHint(bool shown);
    bool showSelectTextNudge() const { return m_showSelectTextNudge; }
    const std::optional<ShortcutsKit::ShortcutSetting>& currentSetting() const { return m_currentSetting; }
    bool hasShortcutSetting() const { return m_currentSetting.has_value(); }
    QStringList shortcutKeys() const;
    QString bindText() const;
    const QString& sampleText() const { return m_sampleText; }
    const QString& voiceID() const { return m_voiceID; }

    // Resets the visit and starts listening at once; the setting loads in a task of its own.
    Q_INVOKABLE void onAppear(const QString& voiceID);
    Q_INVOKABLE void onDisappear();
    Q_INVOKABLE void handleFocusChange(bool isActive);
    // Next or Skip: the result goes to the engine once a visit.
    Q_INVOKABLE void completeDemo();
    // An empty text with offset 0 when nothing is selected.
    Q_INVOKABLE void handleSelectionChanged(const QString& text, int startOffset);
    Q_INVOKABLE void togglePlayback();
    Q_INVOKABLE void closeListeningPill();
    Q_INVOKABLE void dismissKeyboardHint();
    Q_INVOKABLE void dismissSelectTextNudge();
    // Once a visit, after the view's intro.
    Q_INVOKABLE void startGhostHighlight();
    Q_INVOKABLE void restartIdleHintTimer();
    // The view's, as it leaves: the floating player goes with the practice.
    Q_INVOKABLE void postPlayerShouldDismiss() const;

    // The task that loads the shortcut setting of the current visit.
    fdn::AnyTask settingLoad() const { return m_settingTask.current(); }

Q_SIGNALS:
    void stepChanged();
    void isShortcutPressedChanged();
    void selectedTextChanged();
    void hasCompletedDemoChanged();
    void hasPreviouslyCompletedChanged();
    void ghostHighlightChanged();
    void highlightedWordRangeChanged();
    void showListeningPillChanged();
    void isBufferingChanged();
    void isPlaybackActiveChanged();
    void isPausedMidPlaybackChanged();
    void playbackSecondsChanged();
    void showIdleKeyboardHintChanged();
    void showSelectTextNudgeChanged();
    void currentSettingChanged();

private:
    using Attributes = QHash<QString, OnboardingShortcutObservationValue>;

    QCoro::Task<void> loadSetting(std::stop_token token);
    void recordPhase(const QString& phase, Attributes attributes = {});
    void recordShortcutEvent(const ShortcutsKit::ShortcutEvent& event, const QString& phase, const QString& outcome,
                             const std::optional<QString>& ignoredReason,
                             const std::optional<ShortcutsKit::ShortcutSetting>& setting, const Attributes& extra = {});
    void replayPendingShortcutEvent();
    void startShortcutListener();
    void handleShortcutEvent(const ShortcutsKit::ShortcutEvent& event, const ShortcutsKit::ShortcutSetting& setting);
    void activateFromShortcut();
    void startSpeechObservation();
    void cancelGhostHighlight();
    void presentSelectTextNudge();
    void restartBufferingTimer();
    void restartPlaybackTimer();
    void resetPlayback();

    void setStep(ListeningDemoStep step);
    void setShortcutPressed(bool pressed);
    void setSelectedText(const QString& text);
    void setHasCompletedDemo(bool completed);
    void setGhostHighlight(std::optional<TextSpan> span);
    void setHighlightedWordRange(std::optional<TextSpan> span);
    void setShowListeningPill(bool shown);
    void setBuffering(bool buffering);
    void setPlaybackActive(bool active);
    void setPausedMidPlayback(bool paused);
    void setPlaybackSeconds(int seconds);
    void setShowSelectTextNudge(bool shown);

    fdn::Logger m_logger{QStringLiteral("OnboardingFlow.ListeningDemo")};
    ListeningDemoStep m_step = ListeningDemoStep::selectText;
    bool m_isShortcutPressed = false;
    QString m_selectedText;
    bool m_hasCompletedDemo = false;
    bool m_hasPreviouslyCompleted;
    std::optional<TextSpan> m_ghostHighlight;
    std::optional<TextSpan> m_highlightedWordRange;
    qsizetype m_highlightBaseOffset = 0;
    qsizetype m_selectionStartOffset = 0;
    bool m_showListeningPill = false;
    bool m_isBuffering = false;
    bool m_isPlaybackActive = false;
    bool m_isPausedMidPlayback = false;
    QString m_lastSpokenText;
    qsizetype m_lastSpokenBaseOffset = 0;
    int m_playbackSeconds = 0;
    bool m_hasAudioStarted = false;
    bool m_showIdleKeyboardHint = false;
    bool m_showSelectTextNudge = false;
    QString m_sampleText;
    std::function<void(NodeFinishResult)> m_onFinish;
    OnboardingAnalyticsContext m_analytics;
    std::shared_ptr<OnboardingShortcutService> m_shortcutService;
    std::shared_ptr<OnboardingShortcutObservability> m_shortcutObservability;
    std::shared_ptr<OnboardingReadingService> m_readingService;
    QString m_voiceID;
    std::function<void()> m_dismissPlayer;
    std::chrono::seconds m_idleHintDelay = defaultIdleHintDelay;
    std::optional<ShortcutsKit::ShortcutSetting> m_currentSetting;
    std::optional<ShortcutsKit::ShortcutEvent> m_pendingShortcutEvent;
    std::optional<QDateTime> m_lastActivationOriginTimestamp;
    bool m_isFinished = false;
    bool m_ghostHasRun = false;
    fdn::Clock* m_clock;
    fdn::TaskSlot m_settingTask;
    fdn::TaskSlot m_shortcutTask;
    fdn::TaskSlot m_speechTask;
    fdn::TaskSlot m_ghostTask;
    fdn::TaskSlot m_idleTask;
    fdn::TaskSlot m_bufferingTask;
    fdn::TaskSlot m_playbackTimerTask;
    fdn::TaskSlot m_selectNudgeTask;
};

} // namespace OnboardingFlow
