#pragma once
// The hover side of target resolution: a stable identity for every editor the pointer finds (web
// editors' element references come and go), the one serial queue every hover resolution and
// accessibility walk of grammar polish runs on (only the newest hover request is resolved), and
// the resolution itself: whether the pointer rests on a paragraph of an editable field of
// another application, and which. Synchronous accessibility work bounded by 0.25 s per
// resolution, on the queue, never on the main thread.

#include "GrammarPolish/Target/grammar_polish_field_reads.h"

#include "AccessibilityKit/ax_app_family.h"

#include "Foundation/executor.h"

#include <QCoro/QCoroTask>

#include <mutex>

namespace vorela::grammar_polish {

class GrammarPolishAmbientEditorIdentityRegistry
{
public:
    static constexpr qsizetype maximumEntries = 128;

    // The same editor keeps its token: the same element, or in the same window a frame that
    // overlaps the stored one by at least 60 % of the larger frame's area.
    GrammarPolishAmbientEditorIdentity identity(qint32 processIdentifier, const AXElementRef& element,
                                                const std::optional<AXElementRef>& window, const QRectF& frame);

private:
    struct Entry
    {
        AXElementRef element;
        std::optional<AXElementRef> window;
        QRectF frame;
        GrammarPolishAmbientEditorIdentity identity;
        quint64 lastUse = 0;
    };

    std::mutex m_lock;
    QList<Entry> m_entries;
    quint64 m_nextToken = 1;
    quint64 m_useCounter = 0;
};

class GrammarPolishHoverResolutionExecutor
{
public:
    // Completions run on `completions` (the main thread's executor).
    explicit GrammarPolishHoverResolutionExecutor(fdn::Executor& completions = fdn::mainExecutor());

    // Returns at once; `completion` runs exactly once, on the completions' executor, with the
    // resolution or, when a newer request came before this one's turn, definitiveMiss.
    void submit(std::function<GrammarPolishHoverResolution()> resolve,
                std::function<void(GrammarPolishHoverResolution)> completion);

    // Runs `operation` on the queue, in submission order with the hover requests, and resumes
    // the caller on its own executor.
    template<typename R>
    QCoro::Task<R> performAXOperation(std::function<R()> operation)
    {
        fdn::Executor* caller = fdn::Executor::current();
        if (!caller)
            caller = &m_completions;
        co_await fdn::resumeOn(m_thread.executor());
        R result = operation();
        co_await fdn::resumeOn(*caller);
        co_return result;
    }

private:
    struct State
    {
        std::mutex lock;
        quint64 latestRequest = 0;
    };

    fdn::Executor& m_completions;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    // Started by the first hover and ended 10 s after the last: the walks leave nothing on it.
    fdn::EventLoopThread m_thread{QStringLiteral("com.vorela.GrammarPolish.hover-resolver"),
                                  fdn::EventLoopThread::Start::onFirstJob};
};

// What the hover walk found: the element under the pointer, its path up to the editable one.
struct GrammarPolishHoveredEditableDiscovery
{
    std::optional<AXElementRef> hitElement;
    std::optional<QList<AXElementRef>> hitPath;
    AXElementRef editableElement;
    GrammarPolishDiscoverySource source = GrammarPolishDiscoverySource::pointer;
    int ancestorHopCount = 0;
};

namespace GrammarPolishHover {

inline constexpr auto resolutionBudget = std::chrono::milliseconds(250);
inline constexpr int maximumAncestorHops = 12;
inline constexpr qsizetype maximumScannedParagraphs = 64;
inline constexpr qsizetype maximumIdentityTextLength = 65536;
inline constexpr double bandGutter = 48;
inline constexpr double bandMargin = 8;

using OwnWindowTest = std::function<bool(QPointF)>;

GrammarPolishHoverResolution resolveHover(GrammarPolishTargetServices& services, qint32 hostProcessIdentifier,
                                          const std::optional<QString>& bundleIdentifier,
                                          const OwnWindowTest& isPointOverOwnWindow, QPointF accessibilityPoint,
                                          const std::optional<GrammarPolishAmbientTraceContext>& trace);
std::optional<GrammarPolishTarget> ambientTarget(GrammarPolishTargetServices& services, qint32 hostProcessIdentifier,
                                                 const std::optional<QString>& bundleIdentifier,
                                                 const OwnWindowTest& isPointOverOwnWindow, QPointF accessibilityPoint);

// Throws AXFailure (timedOut and cannotComplete make the answer inconclusive).
std::optional<GrammarPolishHoveredEditableDiscovery> discoverHoveredEditable(GrammarPolishTargetServices& services,
                                                                             qint32 hostProcessIdentifier,
                                                                             const Deadline& deadline,
                                                                             QPointF accessibilityPoint);

std::optional<GrammarPolishAmbientParagraphIdentity> paragraphIdentity(const GrammarPolishTarget& target);

// A hovered paragraph as a target, without its ambient context: its contexts, and the text sent
// for a rewrite, sanitized for `family` (per run of `runs` when given).
GrammarPolishTarget paragraphTarget(const AXElementRef& element, const QString& paragraph, const QString& value,
                                    GrammarPolishUTF16Range selectedRange, GrammarPolishUTF16Range rangeInValue,
                                    const GrammarPolishAnchor& anchor, const QRectF& frame,
                                    AccessibilityKit::AXAppFamily family,
                                    const QList<GrammarPolishUTF16Range>& runs = {});

// The hover band beside an anchor: the field's width plus the gutter on its left, the anchor's
// height plus the margin above and below.
QRectF hoverBand(const QRectF& anchor, const QRectF& elementFrame);

} // namespace GrammarPolishHover

} // namespace vorela::grammar_polish
