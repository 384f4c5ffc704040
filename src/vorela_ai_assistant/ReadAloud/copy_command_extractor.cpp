#include "ReadAloud/copy_command_extractor.h"

#include "ReadAloud/text_cleanup.h"

#include "AccessibilityKit/ax_app_family.h"

#include "Foundation/attempt.h"
#include "Foundation/errors.h"

#include <QStringList>

namespace vorela::readaloud {

using namespace std::chrono_literals;

namespace {

const QStringList& keystrokeFirstMarkers()
{
    static const QStringList markers{QStringLiteral("whatsapp"), QStringLiteral("jp.naver.line")};
    return markers;
}

QList<PasteboardAttempt> attemptOrder(const QString& bundleID)
{
    if (CopyCommandExtractor::isKeystrokeFirst(bundleID))
        return {PasteboardAttempt::cmdC, PasteboardAttempt::axMenu};
    return {PasteboardAttempt::axMenu, PasteboardAttempt::cmdC};
}

QString capturedLine(int poll)
{
    return QStringLiteral("Clipboard content captured on attempt ") + QString::number(poll) + QStringLiteral(".");
}

} // namespace

QString telemetryValue(CmdCDelivery delivery)
{
    switch (delivery) {
    case CmdCDelivery::notAttempted:
        return QStringLiteral("not_attempted");
    case CmdCDelivery::dropped:
        return QStringLiteral("dropped");
    case CmdCDelivery::changedNoString:
        return QStringLiteral("changed_no_string");
    case CmdCDelivery::landed:
        return QStringLiteral("landed");
    }
    return QStringLiteral("not_attempted");
}

CopyPollSchedule CopyPollSchedule::standard()
{
    return {{{0ms, 4}, {50ms, 10}}, 20ms};
}

CopyCommandExtractor::CopyCommandExtractor(PasteboardServiceType& pasteboard, AXElementsBrowserType& browser,
                                           CopyChordSender& chord, TerminalFocusProbe terminalFocus,
                                           const fdn::Logger& logger, fdn::Clock& clock, CopyPollSchedule schedule)
    : m_pasteboard(pasteboard)
    , m_browser(browser)
    , m_chord(chord)
    , m_terminalFocus(std::move(terminalFocus))
    , m_logger(logger)
    , m_clock(clock)
    , m_schedule(std::move(schedule))
{
}

bool CopyCommandExtractor::isKeystrokeFirst(const QString& bundleID)
{
    const QString lowered = bundleID.toLower();
    for (const QString& marker : keystrokeFirstMarkers()) {
        if (lowered.contains(marker))
            return true;
    }
    return false;
}

bool CopyCommandExtractor::isTerminalApplication(const QString& bundleID)
{
    if (bundleID.isEmpty())
        return false;
    return AccessibilityKit::AXAppFamilyRegistry::family(bundleID) == AccessibilityKit::AXAppFamily::terminal;
}

QCoro::Task<PasteboardExtraction> CopyCommandExtractor::getPasteboardContent(AXElementRef application, QString bundleID,
                                                                             std::stop_token token)
{
    const qint64 startCount = m_pasteboard.changeCount();
    const std::optional<PasteboardSnapshot> snapshot = co_await m_pasteboard.snapshotItems();
    if (!snapshot) {
        // What cannot be read whole cannot be put back: no copy over it.
        m_logger.debug("Clipboard could not be read whole; no copy attempted.");
        co_return PasteboardExtraction();
    }
    // From the first change of ours on, something that outlives us holds the user's item. Where
    // nothing can, what we gave back would live in our process alone and go with it.
    const Platform::Clipboard::GuardOutcome guarded = co_await m_pasteboard.guardSnapshot(*snapshot);
    if (guarded.keeperUnavailable) {
        m_logger.warning("Clipboard could not be kept safe (no keeper could start); no copy attempted.");
        PasteboardExtraction refused;
        refused.clipboardUnkept = true;
        co_return refused;
    }
    PasteboardExtraction result;
    auto attemptsCall = [&] { return attempts(application, bundleID, token); };
    auto attemptsAttempt = co_await fdn::attempt(attemptsCall);
    std::exception_ptr failure = std::move(attemptsAttempt).into(result);
    co_await restore(startCount, *snapshot);
    if (failure)
        std::rethrow_exception(failure);
    co_return result;
}

QCoro::Task<PasteboardExtraction> CopyCommandExtractor::attempts(AXElementRef application, QString bundleID,
                                                                 std::stop_token token)
{
    const QList<PasteboardAttempt> order = attemptOrder(bundleID);
    CmdCDelivery delivery = CmdCDelivery::notAttempted;
    for (const PasteboardAttempt attempt : order) {
        if (token.stop_requested())
            throw fdn::CancellationError();
        const qint64 baseline = m_pasteboard.changeCount();
        if (attempt == PasteboardAttempt::axMenu) {
            const bool pressed = co_await m_browser.pressCopyMenuItem(application);
            if (!pressed) {
                m_logger.debug("AX menu press failed; trying next strategy.");
                continue;
            }
        } else {
            if (application.element.isNull()) {
                m_logger.debug("Application is not on the accessibility bus; no copy keystroke sent.");
                continue;
            }
            bool terminal = isTerminalApplication(bundleID);
            if (!terminal && m_terminalFocus)
                terminal = co_await m_terminalFocus(application);
            if (terminal) {
                m_logger.debug("Focused element is a terminal; no copy keystroke sent.");
                continue;
            }
            m_logger.debug("Sending synthetic copy keystroke.");
            co_await m_chord.sendCopy();
        }
        const std::optional<CSTextContent> copied = co_await pollPasteboard(baseline, token);
        if (copied) {
            if (attempt == PasteboardAttempt::cmdC)
                delivery = CmdCDelivery::landed;
            PasteboardExtraction found;
            found.content = *copied;
            found.attempt = attempt;
            found.delivery = delivery;
            co_return found;
        }
        if (attempt == PasteboardAttempt::cmdC)
            delivery = m_pasteboard.changeCount() > baseline ? CmdCDelivery::changedNoString : CmdCDelivery::dropped;
    }
    m_logger.debug("Clipboard fallback yielded no usable text after all strategies.");
    PasteboardExtraction none;
    none.delivery = delivery;
    co_return none;
}

QCoro::Task<void> CopyCommandExtractor::restore(qint64 startCount, PasteboardSnapshot snapshot)
{
    if (m_pasteboard.changeCount() <= startCount)
        co_return;
    co_await m_pasteboard.writeItems(std::move(snapshot));
    m_logger.debug("Restored original clipboard content.");
}

QCoro::Task<std::optional<CSTextContent>> CopyCommandExtractor::pollPasteboard(qint64 baseline, std::stop_token token)
{
    int poll = 0;
    for (const PollPhase& phase : m_schedule.phases) {
        if (phase.delay > fdn::Duration::zero())
            co_await m_clock.sleep(phase.delay, token);
        for (int i = 0; i < phase.polls; ++i) {
            co_await m_clock.sleep(m_schedule.pollInterval, token);
            ++poll;
            if (m_pasteboard.changeCount() <= baseline)
                continue;
            const std::optional<QString> text = co_await m_pasteboard.readString();
            if (!text || text->isEmpty()) {
                m_logger.debug("Clipboard changed but contained no string data (non-text payload).");
                co_return std::nullopt;
            }
            CSTextContent content;
            content.value = unifyLineEnds(*text);
            content.mimeType = containsLink(content.value) ? CSContentMimeType::url : CSContentMimeType::string;
            m_logger.debug(capturedLine(poll));
            co_return content;
        }
    }
    m_logger.debug("Clipboard change not detected within polling window - copy likely not delivered.");
    co_return std::nullopt;
}

} // namespace vorela::readaloud
