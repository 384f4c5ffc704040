#include "GrammarPolish/Controller/grammar_polish_selection_detection.h"

#include "GrammarPolish/Target/grammar_polish_target_resolver.h"

#include "GrammarPolishKit/grammar_polish_whitespace.h"

#include "Foundation/errors.h"

namespace vorela::grammarpolish {

using namespace std::chrono_literals;

std::optional<GrammarPolishSelectionKey> selectionKey(const GrammarPolishTarget& target)
{
    if (!target.selectedRange)
        return std::nullopt;
    GrammarPolishSelectionKey key{target.selectedRange->location, target.selectedRange->length, std::nullopt};
    if (target.ambientContext)
        key.editorIdentity = target.ambientContext->editorIdentity;
    return key;
}

GrammarPolishSelectionDetection::GrammarPolishSelectionDetection(Services services, Hooks hooks)
    : m_services(std::move(services))
    , m_hooks(std::move(hooks))
{
}

GrammarPolishSelectionDetection::~GrammarPolishSelectionDetection()
{
    m_lifeline.release();
}

void GrammarPolishSelectionDetection::arm()
{
    if (!m_safetyPollTimer)
        startSafetyPoll();
    cancelTask(m_settleRetryWorkItem);
    resolveAndApply(0, false);
}

void GrammarPolishSelectionDetection::startSafetyPoll()
{
    m_isSafetyPollTicking = true;
    m_quietSafetyPolls = 0;
    m_safetyPollTimer = fdn::spawn(
        fdn::mainExecutor(),
        [weak = m_lifeline.weak(), clock = m_services.clock](std::stop_token token) -> QCoro::Task<void> {
            for (std::chrono::milliseconds pause = 1500ms;;) {
                try {
                    QCoro::Task<void> sleep = clock->sleep(pause, token);
                    co_await std::move(sleep);
                } catch (const fdn::CancellationError&) {
                    co_return;
                }
                const auto self = weak.lock();
                if (!self)
                    co_return;
                GrammarPolishSelectionDetection& detection = **self;
                const bool asksForTheFocus = detection.m_focusRetriesLeft > 0
                    || detection.keepsAskingAnUnansweredFocus();
                // Events follow the selection now: the handle stays, as detection is still armed.
                if (!detection.m_hooks.needsSafetyPoll() && !asksForTheFocus) {
                    detection.m_isSafetyPollTicking = false;
                    co_return;
                }
                if (asksForTheFocus) {
                    if (detection.m_focusRetriesLeft > 0)
                        --detection.m_focusRetriesLeft;
                    if (detection.m_hooks.rereadFocus)
                        detection.m_hooks.rereadFocus();
                }
                cancelTask(detection.m_settleRetryWorkItem);
                const std::optional<SafetyPollMark> before = detection.safetyPollMark();
                detection.resolveAndApply(0, true);
                pause = detection.nextSafetyPollPause(before);
            }
        });
}

void GrammarPolishSelectionDetection::resumeSafetyPollIfNeeded()
{
    if (m_safetyPollTimer && !m_isSafetyPollTicking && m_hooks.needsSafetyPoll())
        startSafetyPoll();
}

void GrammarPolishSelectionDetection::tearDown()
{
    cancelTask(m_refreshWorkItem);
    cancelTask(m_safetyPollTimer);
    m_isSafetyPollTicking = false;
    cancelTask(m_settleRetryWorkItem);
    cancelTask(m_missingAccessWarning);
    resetStabilizer();
    m_focusChangeUnresolved = false;
    m_releaseUnresolved = false;
    m_focusRetriesLeft = 0;
    m_unansweredFocus.reset();
    m_missesKept = 0;
}

void GrammarPolishSelectionDetection::scheduleRefresh()
{
    // Something happened: a poll that had slowed down takes its first pace again.
    if (m_quietSafetyPolls > 0 && m_safetyPollTimer && m_isSafetyPollTicking) {
        m_safetyPollTimer->cancel();
        startSafetyPoll();
    }
    if (m_refreshWorkItem)
        m_refreshWorkItem->cancel();
    m_refreshWorkItem = m_lifeline.after(200ms, [this] {
        m_refreshWorkItem.reset();
        cancelTask(m_settleRetryWorkItem);
        resolveAndApply(0, false);
    });
}

void GrammarPolishSelectionDetection::resetStabilizer()
{
    m_stabilizerState = {};
    m_stabilizedSelectionStart.reset();
    m_stabilizedSelectionLength.reset();
}

bool GrammarPolishSelectionDetection::shouldAllowDeepGeometry(bool viaSafetyPoll, int settleAttempt,
                                                              fdn::UptimeInstant now) const
{
    if (settleAttempt > 0)
        return true;
    if (m_lastValueChangedAt && now - *m_lastValueChangedAt < 500ms)
        return false;
    if (!viaSafetyPoll || !m_lastGoodAnchorAt)
        return true;
    return now - *m_lastGoodAnchorAt >= 3s;
}

void GrammarPolishSelectionDetection::resolveAndApply(int settleAttempt, bool viaSafetyPoll)
{
    if (!m_hooks.canResolve()) {
        noteReadOutcome(QStringLiteral("not read, polish off or its card open"));
        return;
    }
    if (m_services.accessGranted && !m_services.accessGranted()) {
        noteReadOutcome(QStringLiteral("not read, no accessibility access"));
        warnOfMissingAccessOnceSettled();
        resetStabilizer();
        m_hooks.hide();
        return;
    }
    cancelTask(m_missingAccessWarning);
    m_didLogMissingAccessibilityPermission = false;
    const fdn::UptimeInstant uptime = m_services.clock->uptimeNow();
    const std::optional<GrammarPolishTarget> target = m_services.targetResolver->currentTarget(
        shouldAllowDeepGeometry(viaSafetyPoll, settleAttempt, uptime));
    if (!target) {
        const bool focusMoved = m_focusChangeUnresolved;
        noteFocusAnswer(focusMoved);
        askAgainAfterAnUnreadFocus();
        if (!focusMoved && keepsShownSelectionThroughAMiss(settleAttempt, viaSafetyPoll)) {
            noteReadOutcome(QStringLiteral("no field answered, the chevron kept and asked again"));
            return;
        }
        if (m_unansweredFocus)
            noteReadOutcome(QStringLiteral("the focus left unanswered, asked again"));
        else
            noteReadOutcome(focusMoved ? QStringLiteral("no field answered after a focus change, asked again")
                                       : QStringLiteral("no field answered"));
    } else {
        m_focusChangeUnresolved = false;
        m_releaseUnresolved = false;
        m_focusRetriesLeft = 0;
        m_unansweredFocus.reset();
        m_missesKept = 0;
    }
    if (!target || GrammarPolishKit::GrammarPolishWhitespace::trimmed(target->text).isEmpty()) {
        if (target)
            noteReadOutcome(QStringLiteral("no text selected"));
        m_hooks.missing(viaSafetyPoll);
        return;
    }
    m_hooks.found();
    if (!target->selectedRange) {
        if (m_stabilizedSelectionStart || m_stabilizedSelectionLength)
            resetStabilizer();
    } else if (m_stabilizedSelectionStart != target->selectedRange->location
               || m_stabilizedSelectionLength != target->selectedRange->length) {
        m_stabilizerState = {};
        m_stabilizedSelectionStart = target->selectedRange->location;
        m_stabilizedSelectionLength = target->selectedRange->length;
    }
    const bool good = target->readOutcome == grammar_polish::SelectionReadOutcome::good;
    if (good) {
        m_stabilizerState = {target->anchor, 0};
    } else {
        const int bad = m_stabilizerState.consecutiveBad + 1;
        if (bad >= 3 || !m_stabilizerState.lastGood)
            m_stabilizerState = {std::nullopt, bad};
        else
            m_stabilizerState = {m_stabilizerState.lastGood, bad};
    }
    if (!m_stabilizerState.lastGood) {
        noteReadOutcome(QStringLiteral("a selection whose place on the screen reads badly"));
        m_hooks.hide();
    } else if (good) {
        noteReadOutcome(QStringLiteral("a selection to show"));
        noteGoodAnchor();
        m_hooks.show(*target, *m_stabilizerState.lastGood);
        return;
    }
    if (settleAttempt < m_settleRetryDelays.size())
        m_settleRetryWorkItem = m_lifeline.after(m_settleRetryDelays[settleAttempt],
                                                 [this, settleAttempt, viaSafetyPoll] {
            resolveAndApply(settleAttempt + 1, viaSafetyPoll);
        });
}

void GrammarPolishSelectionDetection::readAgainBeforeOpening()
{
    const std::optional<GrammarPolishTarget>& shown = m_hooks.currentTarget();
    if (!shown || m_hooks.railShown() || !m_hooks.canResolve()
        || (m_services.accessGranted && !m_services.accessGranted()))
        return;
    const std::optional<GrammarPolishTarget> target = m_services.targetResolver->currentTarget(true);
    if (!target || target->readOutcome != grammar_polish::SelectionReadOutcome::good
        || GrammarPolishKit::GrammarPolishWhitespace::trimmed(target->text).isEmpty()
        || (selectionKey(*target) == selectionKey(*shown) && target->text == shown->text))
        return;
    m_logger.debug(QStringLiteral("Grammar polish selection changed since its chevron showed: the card opens on it"));
    m_stabilizedSelectionStart = target->selectedRange ? std::optional(target->selectedRange->location) : std::nullopt;
    m_stabilizedSelectionLength = target->selectedRange ? std::optional(target->selectedRange->length) : std::nullopt;
    m_stabilizerState = {target->anchor, 0};
    noteGoodAnchor();
    m_hooks.show(*target, target->anchor);
}

bool GrammarPolishSelectionDetection::keepsShownSelectionThroughAMiss(int settleAttempt, bool viaSafetyPoll)
{
    // No focus change was told, yet the field answered nothing: a read that timed out on a busy
    // application, which hid a standing chevron. It is asked again; a third miss in a row hides it.
    const std::optional<GrammarPolishTarget>& shown = m_hooks.currentTarget();
    if (!shown || !shown->selectedRange || m_missesKept >= 2)
        return false;
    ++m_missesKept;
    const int attempt = std::min(settleAttempt, int(m_settleRetryDelays.size()) - 1);
    m_settleRetryWorkItem = m_lifeline.after(m_settleRetryDelays[attempt], [this, settleAttempt, viaSafetyPoll] {
        resolveAndApply(settleAttempt + 1, viaSafetyPoll);
    });
    return true;
}

void GrammarPolishSelectionDetection::askAgainAfterAnUnreadFocus()
{
    // The field the focus moved to answered nothing in time (a busy application): its selection
    // events were never registered, so no event tells of the selection made next. A drag's
    // selection, too, can come after the release's read with no event telling of it.
    const bool focusMoved = std::exchange(m_focusChangeUnresolved, false);
    const bool released = std::exchange(m_releaseUnresolved, false);
    if (!focusMoved && !released)
        return;
    m_focusRetriesLeft = std::max(m_focusRetriesLeft, focusMoved ? focusRetries : releaseRetries);
    if (m_safetyPollTimer && !m_isSafetyPollTicking)
        startSafetyPoll();
}

void GrammarPolishSelectionDetection::noteFocusAnswer(bool focusMoved)
{
    // The reads cannot tell a busy application from a focus on no field by their targets alone:
    // only a focus left unanswered is asked about past the twenty polls; an answer, or another
    // application in front, ends it. Any read left unanswered while the poll still asks counts,
    // not only the first after a focus change: a browser come to the front told of no focus of its
    // own, or answered its first read as no field, its field not on the bus yet.
    const std::optional<qint32> owner = m_services.targetResolver->lastUnansweredFocusOwner();
    const bool followed = owner && m_unansweredFocus && m_unansweredFocus->owner == *owner;
    if (owner && (focusMoved || (!followed && m_focusRetriesLeft > 0)))
        m_unansweredFocus = UnansweredFocus{*owner, m_services.clock->uptimeNow()};
    else if (!followed)
        m_unansweredFocus.reset();
}

bool GrammarPolishSelectionDetection::keepsAskingAnUnansweredFocus() const
{
    return m_unansweredFocus && m_services.clock->uptimeNow() - m_unansweredFocus->since < unansweredFocusBound;
}

void GrammarPolishSelectionDetection::noteReadOutcome(const QString& outcome)
{
    // Each read's outcome only when it changes: the poll reads every 1.5 s.
    if (outcome == m_lastReadOutcome)
        return;
    m_lastReadOutcome = outcome;
    m_logger.debug(QStringLiteral("Grammar polish selection read: ") + outcome);
}

void GrammarPolishSelectionDetection::warnOfMissingAccessOnceSettled()
{
    if (m_didLogMissingAccessibilityPermission || m_missingAccessWarning)
        return;
    m_missingAccessWarning = m_lifeline.after(missingAccessSettleTime, [this] {
        m_missingAccessWarning.reset();
        // Granted meanwhile (the first answer came late, the switch was just turned on): nothing
        // to say.
        if (!m_services.accessGranted || m_services.accessGranted())
            return;
        m_logger.warning(QStringLiteral("Grammar polish disabled until Accessibility permission is granted"));
        m_didLogMissingAccessibilityPermission = true;
    });
}

std::optional<GrammarPolishSelectionDetection::SafetyPollMark> GrammarPolishSelectionDetection::safetyPollMark() const
{
    const std::optional<GrammarPolishTarget>& target = m_hooks.currentTarget();
    if (!target)
        return std::nullopt;
    return SafetyPollMark{selectionKey(*target), target->fullText.size()};
}

std::chrono::milliseconds GrammarPolishSelectionDetection::nextSafetyPollPause(
    const std::optional<SafetyPollMark>& before)
{
    // Each poll wakes the application some twenty times: while it finds what the last found, in
    // an application that tells of no change, it asks half as often each time, down to every 12 s.
    // The rail's re-proof keeps its pace, and so does a poll that is all that follows an
    // application (its keyboard selections waited up to 12 s for their chevron).
    const bool quiet = safetyPollMark() == before && !m_hooks.railShown()
        && !(m_hooks.pollsAlone && m_hooks.pollsAlone()) && m_focusRetriesLeft == 0;
    m_quietSafetyPolls = quiet ? std::min(m_quietSafetyPolls + 1, 3) : 0;
    return std::chrono::milliseconds(1500) * (1 << m_quietSafetyPolls);
}

} // namespace vorela::grammarpolish
