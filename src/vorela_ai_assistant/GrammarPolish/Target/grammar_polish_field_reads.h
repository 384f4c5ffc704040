#pragma once
// Whether an element is a field grammar polish may rewrite (a plain text input, its selection
// replaceable, a place for content rather than a login, search, address, payment or console
// field), and the small reads that go with it: the focused field, frames, the selection and the
// text after it. Synchronous, any thread; with a deadline a read that finds it passed stops.

#include "GrammarPolish/Target/grammar_polish_target_access.h"

namespace vorela::grammar_polish {

using Deadline = std::optional<fdn::UptimeInstant>;

struct GrammarPolishFocusedField
{
    AXElementRef element;
    QString role;
    QString subrole;
};

// The focused field, or none; with none, whether the application left the question unanswered: a
// read of its focus timed out, or its search came back with the web document itself (under load
// the search inside a page runs out of time), rather than answering with something that is no field.
struct GrammarPolishFocusSearch
{
    std::optional<GrammarPolishFocusedField> field;
    bool unanswered = false;
};

// The selection as the field reports it and where its text lies in the value.
struct GrammarPolishResolvedSelection
{
    QString text;
    GrammarPolishUTF16Range selectedRange;
    std::optional<GrammarPolishUTF16Range> valueRange;
};

namespace GrammarPolishFieldReads {

inline constexpr double minimumSingleLineHeight = 44;
inline constexpr qsizetype lookAheadLimit = 64;

bool hasPassed(const GrammarPolishTargetServices& services, const Deadline& deadline);

bool isPlainTextEditingRole(const QString& role, const QString& subrole);
// Fails only with cannotComplete or timedOut; every other failure is false.
AXResult<bool> isSelectedTextSettable(GrammarPolishTargetServices& services, const AXElementRef& element,
                                      const Deadline& deadline);
std::optional<GrammarPolishFocusedField> focusedEditableField(GrammarPolishTargetServices& services);
GrammarPolishFocusSearch searchFocusedEditableField(GrammarPolishTargetServices& services);
QString fieldDescriptorText(GrammarPolishTargetServices& services, const AXElementRef& element,
                            const Deadline& deadline);
bool isContentWritingElement(GrammarPolishTargetServices& services, const AXElementRef& element,
                             const QString& fullText, const QString& role, const QString& subrole,
                             const Deadline& deadline);
// The attributes of fieldDescriptorText, for a caller that reads them in a batch of its own, and
// their text from that batch.
const QStringList& fieldDescriptorAttributes();
QString fieldDescriptorText(const AccessibilityKit::AXAttributeValues& read);
// The same, the descriptor already read.
bool isContentWritingElement(GrammarPolishTargetServices& services, const AXElementRef& element,
                             const QString& fullText, const QString& role, const QString& subrole,
                             const QString& descriptor, const Deadline& deadline);
std::optional<QRectF> frame(GrammarPolishTargetServices& services, const AXElementRef& element,
                            const Deadline& deadline);
std::optional<AXElementRef> window(GrammarPolishTargetServices& services, const AXElementRef& element);
// The frame clipped to its window.
std::optional<QRectF> visibleFrame(GrammarPolishTargetServices& services, const AXElementRef& element,
                                   const Deadline& deadline);
// The same, the element's own frame already read (nothing: no frame).
std::optional<QRectF> visibleFrame(GrammarPolishTargetServices& services, const AXElementRef& element,
                                   const std::optional<QRectF>& own, const Deadline& deadline);
// The attributes of a frame, for a caller that reads them in a batch of its own, and the frame
// from that batch (nothing unless both were read).
const QList<AccessibilityKit::AXAttributeRequest>& frameRequests();
std::optional<QRectF> frameFrom(const AccessibilityKit::AXAttributeValues& read);
std::optional<QString> selectedText(GrammarPolishTargetServices& services, const AXElementRef& element);
std::optional<QString> selectedTextFromMarkers(GrammarPolishTargetServices& services, const AXElementRef& element);
std::optional<GrammarPolishResolvedSelection> resolvedSelection(GrammarPolishTargetServices& services,
                                                                const AXElementRef& element, const QString& fullText,
                                                                const std::optional<GrammarPolishUTF16Range>& range);
// The same with the selected text already read (nothing or empty: the markers are asked).
std::optional<GrammarPolishResolvedSelection> resolvedSelection(GrammarPolishTargetServices& services,
                                                                const AXElementRef& element, const QString& fullText,
                                                                const std::optional<GrammarPolishUTF16Range>& range,
                                                                std::optional<QString> selected);
std::optional<QString> textAfter(const QString& text, const std::optional<GrammarPolishUTF16Range>& range,
                                 qsizetype limit = lookAheadLimit);

} // namespace GrammarPolishFieldReads

} // namespace vorela::grammar_polish
