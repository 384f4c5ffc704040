#pragma once
// What target resolution and write-back need of the accessibility module and the desktop: the
// synchronous element reads and writes (each bounded by the module's own time-outs), the
// frontmost application, an application's id, activation, the clock, and the three ways of
// writing (the guarded paste writer, typed keys, one key). The live parts go through the shared
// immediate access; tests put in their own.

#include "AccessibilityKit/ax_backend.h"
#include "AccessibilityKit/ax_immediate_element_access.h"
#include "AccessibilityKit/ax_text_writer.h"
#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "GrammarPolish/Target/grammar_polish_editor_document.h"
#include "GrammarPolish/Target/grammar_polish_target.h"

#include <QCoro/QCoroTask>

#include <QSet>

#include <functional>
#include <mutex>
#include <memory>
#include <optional>

namespace vorela::grammar_polish {

using AccessibilityKit::AXAttributeKind;
using AccessibilityKit::AXAttributeValue;
using AccessibilityKit::AXFailure;
using AccessibilityKit::AXHitTestOutcome;
using AccessibilityKit::AXParameterValue;
using AccessibilityKit::AXRange;
using AccessibilityKit::AXRect;
using AccessibilityKit::AXResult;
using AccessibilityKit::AXSuccess;

// Synchronous reads and writes of other applications' elements; any thread.
class GrammarPolishElementAccess
{
public:
    virtual ~GrammarPolishElementAccess() = default;

    // A text value; success without one when it is absent or of another kind.
    virtual AXResult<std::optional<QString>> string(const QString& attribute, const AXElementRef& element) = 0;
    virtual std::optional<AXRange> range(const QString& attribute, const AXElementRef& element) = 0;
    virtual std::optional<qint64> integer(const QString& attribute, const AXElementRef& element) = 0;
    virtual std::optional<QStringList> stringList(const QString& attribute, const AXElementRef& element) = 0;
    // The same for a read that may take `budget` (a whole tree the user waits on); the default
    // reads as above.
    virtual std::optional<QStringList> stringListWithin(const QString& attribute, const AXElementRef& element,
                                                        std::chrono::milliseconds budget);
    virtual std::optional<AXOpaqueValueRef> opaque(const QString& attribute, const AXElementRef& element) = 0;
    // An element-valued attribute: success without one when it has none.
    virtual AXResult<std::optional<AXElementRef>> element(const QString& attribute, const AXElementRef& element) = 0;
    virtual QList<AXElementRef> children(const AXElementRef& element) = 0;
    virtual std::optional<AXRect> frame(const AXElementRef& element) = 0;
    virtual AXResult<bool> isSettable(const QString& attribute, const AXElementRef& element) = 0;
    // A refusal is its failure; no answer in time is timedOut (the write may still land).
    virtual AXResult<AXSuccess> set(const AXAttributeValue& value, const QString& attribute,
                                    const AXElementRef& element) = 0;
    // The same, suspended on rather than blocked on: for a write a host may answer later than the
    // call budget (a long field's text), the caller's thread runs on meanwhile. Not started within
    // `startBudget`, or unanswered once started, is timedOut. The default writes at once.
    virtual QCoro::Task<AXResult<AXSuccess>> setAwaited(AXAttributeValue value, QString attribute, AXElementRef element,
                                                        std::chrono::milliseconds startBudget);
    virtual bool perform(const QString& action, const AXElementRef& element) = 0;
    virtual std::optional<AXAttributeValue> parameterized(const QString& attribute, const AXParameterValue& parameter,
                                                          const AXElementRef& element, AXAttributeKind kind) = 0;
    virtual std::optional<AXElementRef> application(qint32 pid) = 0;
    // The system-wide focused element.
    virtual std::optional<AXElementRef> focusedElement() = 0;
    virtual AXHitTestOutcome hitTest(const AXElementRef& application, QPointF point) = 0;
    // Attributes of mixed kinds of one element: the live access reads them in one batch, so work
    // the host's answers share is done once; the default reads one after the other (text, ranges,
    // booleans, integers and the frame; any other kind is attributeUnsupported). Nothing of a batch
    // that failed as a whole.
    virtual AccessibilityKit::AXAttributeValues values(const QList<AccessibilityKit::AXAttributeRequest>& requests,
                                                       const AXElementRef& element);
    // The same with parameterized reads of the element whose parameters are known beforehand: the
    // live access has them in flight with the batch; the default reads them after it. An answer
    // per parameterized read in order, nothing where one failed.
    using ParameterizedRequest = AccessibilityKit::AXImmediateElementAccess::ParameterizedRequest;
    struct BatchRead
    {
        AccessibilityKit::AXAttributeValues values;
        std::vector<std::optional<AXAttributeValue>> parameterized;
        // The web editor's document the answers were given in, where the element is one.
        std::shared_ptr<const GrammarPolishEditorDocument> document = {};
    };
    virtual BatchRead values(const QList<AccessibilityKit::AXAttributeRequest>& requests,
                             const std::vector<ParameterizedRequest>& parameterized, const AXElementRef& element);
    // A true-or-false attribute ("AXFocused", "AXIsEditable"); nothing when it cannot be read.
    virtual std::optional<bool> boolean(const QString& attribute, const AXElementRef& element) = 0;
    // Text attributes of one element, an answer per attribute in order (nothing where absent). The
    // live access has them all in flight at once; the default reads one after the other.
    virtual std::vector<std::optional<QString>> stringValues(const QStringList& attributes,
                                                             const AXElementRef& element);

    // The same access answering the reads of `document`'s editor from it, its tree not read again;
    // none where this access reads no documents. For work that does not suspend: a document the
    // editor has since changed from would answer wrongly.
    virtual std::shared_ptr<GrammarPolishElementAccess> reading(
        std::shared_ptr<const GrammarPolishEditorDocument> document);
    // The document this access answers `editor`'s reads from, none where it reads them anew.
    virtual std::shared_ptr<const GrammarPolishEditorDocument> documentOf(const AXElementRef& editor) const;

    // Conveniences over the above.
    std::optional<QString> stringValue(const QString& attribute, const AXElementRef& element);
    std::optional<QString> parameterizedString(const QString& attribute, const AXParameterValue& parameter,
                                               const AXElementRef& element);
    std::optional<QRectF> parameterizedBounds(const QString& attribute, const AXParameterValue& parameter,
                                              const AXElementRef& element);
    std::optional<AXOpaqueValueRef> parameterizedOpaque(const QString& attribute, const AXParameterValue& parameter,
                                                        const AXElementRef& element);
};

// Over the shared immediate access of the accessibility module.
class LiveGrammarPolishElementAccess final : public GrammarPolishElementAccess
{
public:
    explicit LiveGrammarPolishElementAccess(AccessibilityKit::AXImmediateElementAccess& access)
        : m_access(access)
        , m_known(std::make_shared<KnownEditors>())
    {
    }

    std::shared_ptr<GrammarPolishElementAccess> reading(
        std::shared_ptr<const GrammarPolishEditorDocument> document) override;
    std::shared_ptr<const GrammarPolishEditorDocument> documentOf(const AXElementRef& editor) const override;

    AXResult<std::optional<QString>> string(const QString& attribute, const AXElementRef& element) override;
    std::vector<std::optional<QString>> stringValues(const QStringList& attributes,
                                                     const AXElementRef& element) override;
    AccessibilityKit::AXAttributeValues values(const QList<AccessibilityKit::AXAttributeRequest>& requests,
                                               const AXElementRef& element) override;
    BatchRead values(const QList<AccessibilityKit::AXAttributeRequest>& requests,
                     const std::vector<ParameterizedRequest>& parameterized, const AXElementRef& element) override;
    std::optional<bool> boolean(const QString& attribute, const AXElementRef& element) override;
    std::optional<AXRange> range(const QString& attribute, const AXElementRef& element) override;
    std::optional<qint64> integer(const QString& attribute, const AXElementRef& element) override;
    std::optional<QStringList> stringList(const QString& attribute, const AXElementRef& element) override;
    std::optional<QStringList> stringListWithin(const QString& attribute, const AXElementRef& element,
                                                std::chrono::milliseconds budget) override;
    std::optional<AXOpaqueValueRef> opaque(const QString& attribute, const AXElementRef& element) override;
    AXResult<std::optional<AXElementRef>> element(const QString& attribute, const AXElementRef& element) override;
    QList<AXElementRef> children(const AXElementRef& element) override;
    std::optional<AXRect> frame(const AXElementRef& element) override;
    AXResult<bool> isSettable(const QString& attribute, const AXElementRef& element) override;
    AXResult<AXSuccess> set(const AXAttributeValue& value, const QString& attribute,
                            const AXElementRef& element) override;
    QCoro::Task<AXResult<AXSuccess>> setAwaited(AXAttributeValue value, QString attribute, AXElementRef element,
                                                std::chrono::milliseconds startBudget) override;
    bool perform(const QString& action, const AXElementRef& element) override;
    std::optional<AXAttributeValue> parameterized(const QString& attribute, const AXParameterValue& parameter,
                                                  const AXElementRef& element, AXAttributeKind kind) override;
    std::optional<AXElementRef> application(qint32 pid) override;
    std::optional<AXElementRef> focusedElement() override;
    AXHitTestOutcome hitTest(const AXElementRef& application, QPointF point) override;

private:
    static constexpr int maximumHitDepth = 32;
    // The page of a notebook under `point`, when `element` is one.
    std::optional<AXElementRef> pageAt(const AXElementRef& element, QPointF point);
    // A web editor's own text holds one U+FFFC per embedded element while its words lie in them:
    // its value, selection and ranges are answered in the offsets of its value as written, through
    // its document.
    // The document this access reads from where it is the element's, else read.
    std::shared_ptr<const GrammarPolishEditorDocument> writtenDocument(const AXElementRef& element,
                                                                       const QString& ownText);
    std::optional<qsizetype> writtenOffset(const AXElementRef& element, const GrammarPolishEditorDocument& document,
                                           const Platform::Accessibility::TextPosition& position);
    std::optional<AXRange> writtenSelection(const AXElementRef& element, const GrammarPolishEditorDocument& document);
    std::optional<AXOpaqueValueRef> wordsRange(const AXElementRef& element, const GrammarPolishEditorDocument& document,
                                               AXRange range);
    // The batch as a plain field's, turned into the value's offsets where the element is a web
    // editor; its document where it is one.
    std::shared_ptr<const GrammarPolishEditorDocument> answerInWrittenOffsets(
        AccessibilityKit::AXAttributeValues& values, const QList<AccessibilityKit::AXAttributeRequest>& requests,
        const AXElementRef& element, const std::vector<ParameterizedRequest>& parameterized,
        std::vector<std::optional<AXAttributeValue>>* parameterizedAnswers);
    bool isKnownEditor(const AXElementRef& element);
    void rememberEditor(const AXElementRef& element, bool isEditor);
    static constexpr qsizetype maximumKnownEditors = 32;
    // Web editors met lately, shared with the accesses reading a document; any thread.
    struct KnownEditors
    {
        std::mutex mutex;
        QSet<Platform::Accessibility::ElementHandle> editors;
    };
    AccessibilityKit::AXImmediateElementAccess& m_access;
    std::shared_ptr<KnownEditors> m_known;
    std::shared_ptr<const GrammarPolishEditorDocument> m_document;
};

// An application the desktop runs: its id, when it has one.
struct GrammarPolishRunningApplication
{
    std::optional<QString> bundleIdentifier;
};

// The desktop and the writers, for the main thread.
struct GrammarPolishDesktop
{
    std::function<std::optional<GrammarPolishFrontmostApplicationSnapshot>()> frontmostApplication;
    // Nothing when no application runs as that process.
    std::function<std::optional<GrammarPolishRunningApplication>(qint32 pid)> runningApplication;
    // Asks the desktop to activate the application's window; whether it was asked.
    std::function<bool(qint32 pid)> activate;
    // The guarded paste of the accessibility module's text writer.
    std::function<QCoro::Task<AccessibilityKit::AXWriteReceipt>(QString text)> insertThroughWriter;
    // The same paste with the text's HTML beside it (a web editor keeps the links and emphasis in
    // it); the user's clipboard is put back.
    std::function<QCoro::Task<AccessibilityKit::AXWriteReceipt>(QString text, QString markup)>
        insertMarkupThroughWriter;
    // The selection as the HTML the application's own copy puts on the clipboard, the user's
    // clipboard given back; none where it put none there.
    std::function<QCoro::Task<std::optional<QString>>()> copySelectionMarkup;
    // All of the focused field selected (Ctrl+A) and copied the same way; the selection is left as
    // the copy made it.
    std::function<QCoro::Task<std::optional<QString>>()> copyAllMarkup;
    std::function<QCoro::Task<bool>(QString text)> typeText;
    std::function<QCoro::Task<bool>(quint16 keyCode)> pressKey;
    // A key with modifiers (the design's flags) pressed `times` times, back to back.
    std::function<QCoro::Task<bool>(quint16 keyCode, quint64 flags, int times)> pressChord;
    // Whether keys we make can reach applications in this session; unset: they can.
    std::function<QCoro::Task<bool>()> canTypeKeys;
    std::optional<QString> ownBundleIdentifier;
    // Whether one of our own windows is in front at an accessibility point; any thread.
    std::function<bool(QPointF)> isPointOverOwnWindow;
    // The primary screen's height, 0 without one: flips rectangles a host reports bottom-up.
    std::function<double()> primaryScreenHeight;
};

class GrammarPolishAmbientEditorIdentityRegistry;
class GrammarPolishHoverResolutionExecutor;

// Everything one resolution or write uses.
struct GrammarPolishTargetServices
{
    std::shared_ptr<GrammarPolishElementAccess> access;
    GrammarPolishDesktop desktop;
    // One of each for the process: editors keep their tokens across hovers, and every hover
    // resolution and accessibility walk takes its turn on the one queue.
    std::shared_ptr<GrammarPolishAmbientEditorIdentityRegistry> editorIdentities;
    std::shared_ptr<GrammarPolishHoverResolutionExecutor> hoverQueue;
    fdn::Clock* clock = &fdn::defaultClock();
    fdn::Logger logger = fdn::Logger(QStringLiteral("com.vorela.ai-assistant.GrammarPolish"));

    fdn::UptimeInstant now() const { return clock->uptimeNow(); }
    // The same services with reads of `document`'s editor answered from it (see
    // `GrammarPolishElementAccess::reading`); these where there is none.
    GrammarPolishTargetServices reading(std::shared_ptr<const GrammarPolishEditorDocument> document) const;
    // The application family of the running application of `pid` (unknown without one).
    AccessibilityKit::AXAppFamily familyOf(qint32 pid) const;
};

} // namespace vorela::grammar_polish
