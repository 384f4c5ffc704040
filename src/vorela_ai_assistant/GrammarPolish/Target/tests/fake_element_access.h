#pragma once
// In-memory fields of another application for the target and write-back tests: each element
// has a role, a text laid out in a fixed grid (8 by 20 points a character, a line per line
// feed), a selection, a frame and a window; text positions are (element, UTF-16 offset). Writes
// can be refused, left unanswered, or made to land late. A clock whose sleeps pass at once, and a
// desktop whose writer pastes into the selection.

#include "GrammarPolish/Target/grammar_polish_target_access.h"

#include <QHash>
#include <QSet>

#include <functional>
#include <memory>

namespace vorela::grammar_polish::testing {

// Sleeps move the clock on at once; every call to the fake access can also move it.
class InstantClock final : public fdn::Clock
{
public:
    fdn::ContinuousInstant continuousNow() const override { return {m_now}; }
    fdn::UptimeInstant uptimeNow() const override { return {m_now}; }
    QDateTime wallNow() const override { return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC); }
    QCoro::Task<void> sleep(fdn::Duration d, std::stop_token) override
    {
        m_now += d;
        co_return;
    }
    void advance(fdn::Duration d) { m_now += d; }

private:
    fdn::Duration m_now = std::chrono::hours(1);
};

struct FakeElement
{
    QString role = QStringLiteral("AXTextArea");
    QString subrole;
    QHash<QString, QString> strings;
    QString text;
    // Value reads give this instead of `text` when set (a host that reads back stale).
    std::optional<QString> shownValue;
    // Value reads fail.
    bool valueUnreadable = false;
    AXRange selection;
    // A caret kept apart from the selection, as a KDE editor keeps it: a selection set leaves it
    // where it was, a collapsed one moves it (unless `caretStaysPut`), and typed keys take the
    // selected text out and write at it. None: the caret is the selection's end.
    std::optional<qsizetype> caret;
    bool caretStaysPut = false;
    // "AXCaretOffset" answers.
    bool tellsCaret = true;
    // "AXSelectionCount" answers it.
    std::optional<qint64> selectionCount;
    QRectF frame{100, 100, 400, 200};
    std::optional<QString> window;
    std::optional<QString> parent;
    QStringList children;
    bool editable = true;
    // Settability questions fail with it.
    std::optional<AXFailure> settableFailure;
    // Its focused element is asked for in vain: the read fails with it.
    std::optional<AXFailure> focusFailure;
    bool textGeometry = true;
    // Answers "AXSelectedText" and its selected marker range.
    bool reportsSelectedText = true;
    bool focused = false;
    // "AXDOMClassList".
    std::optional<QStringList> domClasses;
    // Its frame is missing from a tree read with frames.
    bool frameInTree = true;
    // A web editor's document, as the live access reads it with a batch of its values.
    std::shared_ptr<const GrammarPolishEditorDocument> document;
    // Its tree with its markup ("AXTextMarkupTree") as it stands with `text`: the root first, at
    // this element's path.
    std::function<QList<GrammarPolishTextTreeNode>(const QString& text)> markupTree;
};

class FakeElementAccess final : public GrammarPolishElementAccess
{
public:
    enum class SetBehaviour { apply, refuse, unansweredAndLands, unansweredAndLost, answeredButLost };
    // A selection set through "AXSelectedTextRange": applied at once, or unanswered (timedOut) and
    // taking effect `landsAfter` later on the clock, or unanswered and never taking effect, or the
    // first one unanswered and lost (it never reached the host) and the later ones applied.
    enum class SelectionSetBehaviour { apply, answersLate, neverLands, firstLost };

    static constexpr double characterWidth = 8;
    static constexpr double lineHeight = 20;
    static constexpr qint32 pid = 4242;

    explicit FakeElementAccess(InstantClock& clock) : m_clock(clock) {}

    AXElementRef add(const QString& path, FakeElement element);
    FakeElement& operator[](const QString& path) { return m_elements[path]; }
    AXElementRef ref(const QString& path) const;
    void setFocused(const QString& path) { m_focused = path; }
    // What every element answers as its focused element, when not the desktop's focus.
    std::optional<QString> focusAnswered;
    // What an element answers as its focused element, before `focusAnswered`.
    QHash<QString, QString> focusedWithin;
    // The application's active window; none: the application answers no window.
    std::optional<QString> activeWindow;
    void setSelectedTextBehaviour(SetBehaviour behaviour) { m_setBehaviour = behaviour; }
    void setSelectionSetBehaviour(SelectionSetBehaviour behaviour, fdn::Duration landsAfter = {})
    {
        m_selectionSetBehaviour = behaviour;
        m_selectionLandsAfter = landsAfter;
    }
    // Each call moves the clock on by this much.
    void setCallCost(fdn::Duration cost) { m_callCost = cost; }
    // The element's selection becomes `range` `after` from now on the clock, as a key the host
    // takes late moves it.
    void selectionLandsLate(const QString& path, AXRange range, fdn::Duration after)
    {
        m_lateSelection = LateSelection{path, range, m_clock.uptimeNow() + after};
    }
    // Hit tests fail with it: all of them, or the first `failingHitTests` when that is set.
    std::optional<AXFailure> hitTestFailure;
    std::optional<int> failingHitTests;
    // The desktop-wide focus search finds nothing; the application's own focused element stays.
    bool desktopSearchFindsNothing = false;
    // Answers "AXStaticTextFrameTree" in one call, as the bus does for a browser's editor.
    bool readsLeafFramesWithTree = false;
    // Runs before each value read.
    std::function<void()> beforeValueRead;
    // Parameterized reads of an attribute left unanswered: the next this many of them, as a host
    // held up past the call budget leaves them.
    QHash<QString, int> unansweredReads;
    int calls() const { return m_calls; }
    QStringList writes() const { return m_writes; }
    // Every selection set through "AXSelectedTextRange", in order.
    QList<AXRange> selectionSets() const { return m_selectionSets; }
    QList<AXRange> askedBounds() const { return m_askedBounds; }
    // The attributes of every batch read (values and stringValues), in order.
    QList<QStringList> batches() const { return m_batches; }
    // The elements whose children were asked for, in order.
    QStringList childrenAsked() const { return m_childrenAsked; }

    // The rectangle of one character of an element's text in the grid.
    QRectF characterRect(const QString& path, qsizetype offset) const;

    AXResult<std::optional<QString>> string(const QString& attribute, const AXElementRef& element) override;
    AccessibilityKit::AXAttributeValues values(const QList<AccessibilityKit::AXAttributeRequest>& requests,
                                               const AXElementRef& element) override;
    // With the element's `document`.
    BatchRead values(const QList<AccessibilityKit::AXAttributeRequest>& requests,
                     const std::vector<ParameterizedRequest>& parameterized, const AXElementRef& element) override;
    // The element's `document`.
    std::shared_ptr<const GrammarPolishEditorDocument> documentOf(const AXElementRef& editor) const override;
    std::vector<std::optional<QString>> stringValues(const QStringList& attributes,
                                                     const AXElementRef& element) override;
    // "AXFocused": the element is the focused one; "AXIsEditable": its `editable`.
    std::optional<bool> boolean(const QString& attribute, const AXElementRef& element) override;
    // The toolkit's own counts are UTF-16 here.
    std::optional<AXRange> range(const QString& attribute, const AXElementRef& element) override;
    std::optional<qint64> integer(const QString& attribute, const AXElementRef& element) override;
    std::optional<QStringList> stringList(const QString& attribute, const AXElementRef& element) override;
    std::optional<AXOpaqueValueRef> opaque(const QString& attribute, const AXElementRef& element) override;
    AXResult<std::optional<AXElementRef>> element(const QString& attribute, const AXElementRef& element) override;
    QList<AXElementRef> children(const AXElementRef& element) override;
    std::optional<AXRect> frame(const AXElementRef& element) override;
    AXResult<bool> isSettable(const QString& attribute, const AXElementRef& element) override;
    AXResult<AXSuccess> set(const AXAttributeValue& value, const QString& attribute,
                            const AXElementRef& element) override;
    bool perform(const QString& action, const AXElementRef& element) override;
    std::optional<AXAttributeValue> parameterized(const QString& attribute, const AXParameterValue& parameter,
                                                  const AXElementRef& element, AXAttributeKind kind) override;
    std::optional<AXElementRef> application(qint32 pid) override;
    std::optional<AXElementRef> focusedElement() override;
    AXHitTestOutcome hitTest(const AXElementRef& application, QPointF point) override;

    // Replaces the selection of `path` with `text`, as a host does.
    void replaceSelection(const QString& path, const QString& text);
    // Keys typed into `path`: over the selection, or at a caret kept apart from it.
    void typeInto(const QString& path, const QString& text);

private:
    FakeElement* find(const AXElementRef& element);
    void tick();
    AXOpaqueValueRef position(const QString& path, qsizetype offset) const;
    // The leaves' texts between positions in two leaves, in document order below the nearest
    // element holding both, as the bus reads them.
    std::optional<QString> textAcross(const QString& fromPath, qsizetype from, const QString& toPath,
                                      qsizetype to) const;

    InstantClock& m_clock;
    QHash<QString, FakeElement> m_elements;
    std::optional<QString> m_focused;
    SetBehaviour m_setBehaviour = SetBehaviour::apply;
    fdn::Duration m_callCost{};
    int m_calls = 0;
    QStringList m_writes;
    QList<AXRange> m_selectionSets;
    QList<AXRange> m_askedBounds;
    QList<QStringList> m_batches;
    QStringList m_childrenAsked;
    std::optional<std::pair<QString, QString>> m_lateWrite;
    SelectionSetBehaviour m_selectionSetBehaviour = SelectionSetBehaviour::apply;
    fdn::Duration m_selectionLandsAfter{};
    struct LateSelection
    {
        QString path;
        AXRange range;
        fdn::UptimeInstant landsAt;
    };
    std::optional<LateSelection> m_lateSelection;
};

// A desktop with one application in front and a writer that pastes into the focused field.
struct FakeDesktop
{
    std::optional<GrammarPolishFrontmostApplicationSnapshot> frontmost = GrammarPolishFrontmostApplicationSnapshot{
        FakeElementAccess::pid, QStringLiteral("org.example.Editor")};
    QHash<qint32, GrammarPolishRunningApplication> running{
        {FakeElementAccess::pid, GrammarPolishRunningApplication{QStringLiteral("org.example.Editor")}}};
    AccessibilityKit::AXWriteOutcome pasteOutcome = AccessibilityKit::AXWriteOutcome::verified(
        AccessibilityKit::AXWriteVerificationTier::notification());
    bool pasteLands = true;
    bool typingLands = true;
    // Whether the session lets us type keys (paste included).
    bool canType = true;
    QStringList pasted;
    QStringList typed;
    QList<quint16> keys;
    // What the application does to the field beside a paste (a browser's selection covering more
    // than it tells).
    std::function<void(FakeElement&)> alsoOnPaste;
    // Each Ctrl+Z pressed as a chord takes the field back to its text before the last paste.
    QStringList undoTexts;
    int undos = 0;
    int activations = 0;
    // Where Shift and the keys started the selection they move.
    std::optional<qsizetype> keysAnchor;

    GrammarPolishDesktop make(FakeElementAccess& access, const QString& fieldPath);
    // Shift with an arrow (a word with Control) or Control+Home or End moves the selection's
    // other end, as a browser's keys do.
    void extendSelection(FakeElement& field, quint16 key, bool byWord, int times);
};

// Services over the fakes, with a logger that keeps its lines.
struct FakeServices
{
    InstantClock clock;
    std::shared_ptr<FakeElementAccess> access = std::make_shared<FakeElementAccess>(clock);
    FakeDesktop desktop;
    QStringList logLines;
    GrammarPolishTargetServices services;

    explicit FakeServices(const QString& fieldPath = QStringLiteral("/field"));
    bool logged(const QString& fragment) const;
};

} // namespace vorela::grammar_polish::testing
