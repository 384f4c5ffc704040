// The clipboard strategy of text extraction: the frontmost application copies its own
// selection (its Copy menu item pressed through accessibility, or the copy chord typed), the
// copy is read from the clipboard, and the user's clipboard is put back whatever happens. The
// chord never goes to a terminal, where Ctrl+C (and xterm's Ctrl+Shift+C too) interrupts the
// program running in it, nor to an application off the accessibility bus, whose focused element
// cannot be checked.
#pragma once

#include "ReadAloud/ax_elements_browser.h"
#include "ReadAloud/content_selection_types.h"
#include "ReadAloud/pasteboard_service.h"

#include "Foundation/log.h"

#include <stop_token>

namespace vorela::readaloud {

enum class PasteboardAttempt { axMenu, cmdC };

// What became of the synthetic copy chord.
enum class CmdCDelivery { notAttempted, dropped, changedNoString, landed };
QString telemetryValue(CmdCDelivery delivery);

struct PasteboardExtraction
{
    std::optional<CSTextContent> content;
    std::optional<PasteboardAttempt> attempt;
    CmdCDelivery delivery = CmdCDelivery::notAttempted;
    // No copy was asked for: nothing could have kept the user's clipboard safe meanwhile.
    bool clipboardUnkept = false;
    bool operator==(const PasteboardExtraction&) const = default;
};

// Types the copy chord into the focused application: the held modifiers released first (the
// read shortcut may still be down), then Ctrl+C.
class CopyChordSender
{
public:
    virtual ~CopyChordSender() = default;
    virtual QCoro::Task<bool> sendCopy() = 0;
};

struct PollPhase
{
    fdn::Duration delay;
    int polls;
};

struct CopyPollSchedule
{
    QList<PollPhase> phases;
    fdn::Duration pollInterval;
    // (no delay, 4 polls), (50 ms, 10 polls), 20 ms before each poll.
    static CopyPollSchedule standard();
};

class ClipboardStrategy
{
public:
    virtual ~ClipboardStrategy() = default;
    // Throws fdn::CancellationError when `token` fires; the clipboard is put back first.
    virtual QCoro::Task<PasteboardExtraction> getPasteboardContent(AXElementRef application, QString bundleID,
                                                                   std::stop_token token) = 0;
};

class CopyCommandExtractor final : public ClipboardStrategy
{
public:
    // Whether the focused element of the application is a terminal.
    using TerminalFocusProbe = std::function<QCoro::Task<bool>(AXElementRef application)>;

    CopyCommandExtractor(PasteboardServiceType& pasteboard, AXElementsBrowserType& browser, CopyChordSender& chord,
                         TerminalFocusProbe terminalFocus, const fdn::Logger& logger,
                         fdn::Clock& clock = fdn::defaultClock(),
                         CopyPollSchedule schedule = CopyPollSchedule::standard());

    QCoro::Task<PasteboardExtraction> getPasteboardContent(AXElementRef application, QString bundleID,
                                                           std::stop_token token) override;
    QCoro::Task<std::optional<CSTextContent>> pollPasteboard(qint64 baseline, std::stop_token token = {});

    static bool isKeystrokeFirst(const QString& bundleID);
    // The terminal family by its application id.
    static bool isTerminalApplication(const QString& bundleID);

private:
    QCoro::Task<void> restore(qint64 startCount, PasteboardSnapshot snapshot);
    QCoro::Task<PasteboardExtraction> attempts(AXElementRef application, QString bundleID, std::stop_token token);

    PasteboardServiceType& m_pasteboard;
    AXElementsBrowserType& m_browser;
    CopyChordSender& m_chord;
    TerminalFocusProbe m_terminalFocus;
    const fdn::Logger& m_logger;
    fdn::Clock& m_clock;
    CopyPollSchedule m_schedule;
};

} // namespace vorela::readaloud
