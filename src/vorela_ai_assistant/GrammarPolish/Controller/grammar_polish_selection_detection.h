#pragma once
// Finding the selection in other applications: the 1.5 s safety poll (only while asked for, its
// pace halving down to every 12 s while it finds what it found before, unless it is all that
// follows the application), the refresh 0.2 s after
// something happened, the settle retries of a selection whose anchor reads badly (a good
// anchor is kept through two bad reads), and up to twenty polls after a focus change whose field
// could not be read (eight after a release that found no selection), slowed down after them for a
// few minutes while the application leaves its focus unanswered. Main thread only.

#include "GrammarPolish/Controller/grammar_polish_lifeline.h"
#include "GrammarPolish/Target/grammar_polish_target.h"

#include "GrammarPolishKit/grammar_polish_anchor_stabilizer.h"

#include "Foundation/log.h"

namespace vorela::grammarpolish {

using grammar_polish::GrammarPolishTarget;

class GrammarPolishTargetResolving;

// A selection as the poll and the hover suppression compare it.
struct GrammarPolishSelectionKey
{
    qsizetype location = 0;
    qsizetype length = 0;
    std::optional<grammar_polish::GrammarPolishAmbientEditorIdentity> editorIdentity;
    bool operator==(const GrammarPolishSelectionKey&) const = default;
};
// None without a selected range.
std::optional<GrammarPolishSelectionKey> selectionKey(const GrammarPolishTarget& target);

class GrammarPolishSelectionDetection
{
public:
    struct Services
    {
        std::shared_ptr<GrammarPolishTargetResolving> targetResolver;
        std::function<bool()> accessGranted;
        fdn::Clock* clock = nullptr;
    };
    struct Hooks
    {
        // Enabled, with no card open and no write under way.
        std::function<bool()> canResolve;
        // The 1.5 s poll runs only while it finds what no event would tell.
        std::function<bool()> needsSafetyPoll;
        std::function<const std::optional<GrammarPolishTarget>&()> currentTarget;
        // A rail shows: the poll is its re-proof and keeps its pace.
        std::function<bool()> railShown;
        std::function<void()> hide;
        std::function<void(bool viaSafetyPoll)> missing;
        // A selection was found, before it is settled.
        std::function<void()> found;
        std::function<void(const GrammarPolishTarget&, const GrammarPolishKit::GrammarPolishAnchor&)> show;
        // No event of the application in front is followed (a KDE editor): the poll alone finds
        // its selections and keeps its pace.
        std::function<bool()> pollsAlone;
        // Has the application's focus read again, which registers for its focused field's events.
        std::function<void()> rereadFocus;
    };

    GrammarPolishSelectionDetection(Services services, Hooks hooks);
    ~GrammarPolishSelectionDetection();

    // Starts the poll unless it runs and resolves at once.
    void arm();
    void tearDown();
    void scheduleRefresh();
    void resolveAndApply(int settleAttempt, bool viaSafetyPoll);
    // The selection read once more as its card is about to open: a field the poll alone follows (a
    // KDE editor), or whose change's refresh is still to come, may hold another selection than the
    // one its chevron showed for (a press right after the last of a run of Shift+Right opened the
    // card on the selection of a few keys before). A good read of another selection is shown in
    // its place; any other read, or a rail shown, leaves what shows.
    void readAgainBeforeOpening();
    bool shouldAllowDeepGeometry(bool viaSafetyPoll, int settleAttempt, fdn::UptimeInstant now) const;
    void resumeSafetyPollIfNeeded();
    void resetStabilizer();
    void noteValueChanged() { m_lastValueChangedAt = m_services.clock->uptimeNow(); }
    void noteGoodAnchor() { m_lastGoodAnchorAt = m_services.clock->uptimeNow(); }
    // The application in front told of its focus moving: a resolution after it that finds no
    // field asks again.
    void noteFocusChanged() { m_focusChangeUnresolved = true; }
    // A button was released (a drag may have ended): a resolution after it that finds no
    // selection asks again for a while.
    void noteRelease() { m_releaseUnresolved = true; }

    // The task's handle stays while detection is armed, even when its loop has ended.
    bool isArmed() const { return m_safetyPollTimer.has_value(); }
    bool isSafetyPollTicking() const { return m_isSafetyPollTicking; }

private:
    // What a poll found: the selection and its text's length, none without a target.
    using SafetyPollMark = std::pair<std::optional<GrammarPolishSelectionKey>, qsizetype>;
    std::optional<SafetyPollMark> safetyPollMark() const;
    std::chrono::milliseconds nextSafetyPollPause(const std::optional<SafetyPollMark>& before);
    void startSafetyPoll();
    void warnOfMissingAccessOnceSettled();
    void askAgainAfterAnUnreadFocus();
    void noteFocusAnswer(bool focusMoved);
    bool keepsAskingAnUnansweredFocus() const;
    bool keepsShownSelectionThroughAMiss(int settleAttempt, bool viaSafetyPoll);
    void noteReadOutcome(const QString& outcome);

    Services m_services;
    Hooks m_hooks;
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.GrammarPolish")};
    GrammarPolishKit::SelectionAnchorStabilizer::State m_stabilizerState;
    std::optional<qsizetype> m_stabilizedSelectionStart;
    std::optional<qsizetype> m_stabilizedSelectionLength;
    std::optional<fdn::TaskHandle<void>> m_settleRetryWorkItem;
    std::optional<fdn::TaskHandle<void>> m_safetyPollTimer;
    bool m_isSafetyPollTicking = false;
    // Polls in a row that found the same selection (or none).
    int m_quietSafetyPolls = 0;
    bool m_focusChangeUnresolved = false;
    // Polls still due after a focus change whose field could not be read; each has the focus read again.
    int m_focusRetriesLeft = 0;
    // A busy application answered no read for some 2 s after its focus moved; a browser started
    // on a loaded machine answered its focus only 8 to 12 s later, and its field later still.
    static constexpr int focusRetries = 20;
    // Set by a read left unanswered after a focus change or while the poll still asks, while its
    // application's reads still go unanswered: a browser on two loaded cores named its field only
    // after the twenty polls, some 40 s after its focus moved.
    struct UnansweredFocus
    {
        qint32 owner = 0;
        fdn::UptimeInstant since;
    };
    std::optional<UnansweredFocus> m_unansweredFocus;
    static constexpr std::chrono::minutes unansweredFocusBound{3};
    bool m_releaseUnresolved = false;
    // A browser on a loaded machine showed a drag's selection after the release's read, and told
    // of it by no event: the poll, stopped for its events, never read it.
    static constexpr int releaseRetries = 8;
    // Resolutions in a row that found no field while a selection showed, with no focus change told.
    int m_missesKept = 0;
    std::optional<fdn::TaskHandle<void>> m_refreshWorkItem;
    std::optional<fdn::UptimeInstant> m_lastGoodAnchorAt;
    std::optional<fdn::UptimeInstant> m_lastValueChangedAt;
    bool m_didLogMissingAccessibilityPermission = false;
    QString m_lastReadOutcome;
    // The permission's state lags the desktop's switch (its first answer at start, its changes
    // after a debounce and a probe): missing access is said only once it stays missing this long.
    static constexpr std::chrono::seconds missingAccessSettleTime{3};
    std::optional<fdn::TaskHandle<void>> m_missingAccessWarning;
    const QList<std::chrono::milliseconds> m_settleRetryDelays{
        std::chrono::milliseconds(30), std::chrono::milliseconds(60), std::chrono::milliseconds(120)};
    GrammarPolishLifeline<GrammarPolishSelectionDetection> m_lifeline{this, m_services.clock};
};

} // namespace vorela::grammarpolish
