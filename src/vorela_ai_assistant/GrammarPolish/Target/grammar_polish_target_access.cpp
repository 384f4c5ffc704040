#include "GrammarPolish/Target/grammar_polish_target_access.h"

#include "AccessibilityKit/ax_app_family.h"
#include "AccessibilityKit/ax_embedded_text.h"
#include "AccessibilityKit/ax_immediate_element_access.h"

#include <algorithm>
#include <cstdlib>

namespace vorela::grammar_polish {

using namespace AccessibilityKit;

std::optional<QString> GrammarPolishElementAccess::stringValue(const QString& attribute, const AXElementRef& element)
{
    const AXResult<std::optional<QString>> read = string(attribute, element);
    if (failureOf(read))
        return std::nullopt;
    return std::get<std::optional<QString>>(read);
}

AXAttributeValues GrammarPolishElementAccess::values(const QList<AXAttributeRequest>& requests,
                                                     const AXElementRef& element)
{
    AXAttributeValues read;
    for (const AXAttributeRequest& request : requests) {
        if (request.kind == AXAttributeKind::string) {
            const AXResult<std::optional<QString>> text = string(request.attribute, element);
            if (const AXFailure* failure = failureOf(text))
                read.failures.insert(request.attribute, *failure);
            else if (const std::optional<QString>& value = std::get<std::optional<QString>>(text))
                read.storage.insert(request.attribute, *value);
        } else if (request.kind == AXAttributeKind::range) {
            if (const std::optional<AXRange> value = range(request.attribute, element))
                read.storage.insert(request.attribute, *value);
            else
                read.failures.insert(request.attribute, AXFailure(AXFailure::Kind::noValue));
        } else if (request.kind == AXAttributeKind::boolean) {
            if (const std::optional<bool> value = boolean(request.attribute, element))
                read.storage.insert(request.attribute, *value);
            else
                read.failures.insert(request.attribute, AXFailure(AXFailure::Kind::noValue));
        } else if (request.kind == AXAttributeKind::integer) {
            if (const std::optional<qint64> value = integer(request.attribute, element))
                read.storage.insert(request.attribute, *value);
            else
                read.failures.insert(request.attribute, AXFailure(AXFailure::Kind::noValue));
        } else if ((request.kind == AXAttributeKind::point && request.attribute == AXAttribute::position)
                   || (request.kind == AXAttributeKind::size && request.attribute == AXAttribute::size)) {
            if (const std::optional<AXRect> rect = frame(element)) {
                if (request.kind == AXAttributeKind::point)
                    read.storage.insert(request.attribute, rect->origin);
                else
                    read.storage.insert(request.attribute, rect->size);
            } else {
                read.failures.insert(request.attribute, AXFailure(AXFailure::Kind::noValue));
            }
        } else {
            read.failures.insert(request.attribute, AXFailure(AXFailure::Kind::attributeUnsupported));
        }
    }
    return read;
}

GrammarPolishElementAccess::BatchRead GrammarPolishElementAccess::values(
    const QList<AXAttributeRequest>& requests, const std::vector<ParameterizedRequest>& parameterized,
    const AXElementRef& element)
{
    BatchRead read{values(requests, element), {}};
    read.parameterized.reserve(parameterized.size());
    for (const ParameterizedRequest& request : parameterized)
        read.parameterized.push_back(this->parameterized(request.attribute, request.parameter, element, request.kind));
    return read;
}

std::optional<QStringList> GrammarPolishElementAccess::stringListWithin(const QString& attribute,
                                                                        const AXElementRef& element,
                                                                        std::chrono::milliseconds budget)
{
    Q_UNUSED(budget);
    return stringList(attribute, element);
}

std::vector<std::optional<QString>> GrammarPolishElementAccess::stringValues(const QStringList& attributes,
                                                                             const AXElementRef& element)
{
    std::vector<std::optional<QString>> values;
    values.reserve(std::size_t(attributes.size()));
    for (const QString& attribute : attributes)
        values.push_back(stringValue(attribute, element));
    return values;
}

QCoro::Task<AXResult<AXSuccess>> GrammarPolishElementAccess::setAwaited(AXAttributeValue value, QString attribute,
                                                                        AXElementRef element,
                                                                        std::chrono::milliseconds startBudget)
{
    Q_UNUSED(startBudget);
    co_return set(value, attribute, element);
}

std::optional<QString> GrammarPolishElementAccess::parameterizedString(const QString& attribute,
                                                                       const AXParameterValue& parameter,
                                                                       const AXElementRef& element)
{
    const std::optional<AXAttributeValue> value = parameterized(attribute, parameter, element, AXAttributeKind::string);
    if (const QString* text = value ? std::get_if<QString>(&*value) : nullptr)
        return *text;
    return std::nullopt;
}

std::optional<QRectF> GrammarPolishElementAccess::parameterizedBounds(const QString& attribute,
                                                                      const AXParameterValue& parameter,
                                                                      const AXElementRef& element)
{
    const std::optional<AXAttributeValue> value = parameterized(attribute, parameter, element, AXAttributeKind::rect);
    if (const AXRect* rect = value ? std::get_if<AXRect>(&*value) : nullptr)
        return QRectF(rect->origin.x, rect->origin.y, rect->size.width, rect->size.height);
    return std::nullopt;
}

std::optional<AXOpaqueValueRef> GrammarPolishElementAccess::parameterizedOpaque(const QString& attribute,
                                                                                const AXParameterValue& parameter,
                                                                                const AXElementRef& element)
{
    const std::optional<AXAttributeValue> value = parameterized(attribute, parameter, element, AXAttributeKind::opaque);
    if (const AXOpaqueValueRef* opaque = value ? std::get_if<AXOpaqueValueRef>(&*value) : nullptr)
        return *opaque;
    return std::nullopt;
}

std::shared_ptr<GrammarPolishElementAccess> GrammarPolishElementAccess::reading(
    std::shared_ptr<const GrammarPolishEditorDocument> document)
{
    Q_UNUSED(document);
    return nullptr;
}

std::shared_ptr<const GrammarPolishEditorDocument> GrammarPolishElementAccess::documentOf(
    const AXElementRef& editor) const
{
    Q_UNUSED(editor);
    return nullptr;
}

namespace {

constexpr QLatin1String selectedWordsAttribute("AXSelectedTextPositions");
constexpr QLatin1String wordsBoundsAttribute("AXBoundsForTextMarkerRange");
// Levels climbed from the words' element to one the tree read holds (a link's text run).
constexpr int maximumWordsClimb = 3;

bool embedsElements(const std::optional<QString>& ownText)
{
    return ownText && ownText->contains(AXEmbeddedTextAssembly::objectReplacement);
}

bool asks(const QList<AXAttributeRequest>& requests, const QString& attribute)
{
    return std::any_of(requests.begin(), requests.end(),
                       [&](const AXAttributeRequest& request) { return request.attribute == attribute; });
}

} // namespace

std::shared_ptr<const GrammarPolishEditorDocument> LiveGrammarPolishElementAccess::writtenDocument(
    const AXElementRef& element, const QString& ownText)
{
    if (!embedsElements(ownText))
        return nullptr;
    if (std::shared_ptr<const GrammarPolishEditorDocument> document = documentOf(element))
        return document;
    std::optional<GrammarPolishEditorDocument> document = GrammarPolishEditorDocument::read(*this, element, false);
    if (!document)
        return nullptr;
    return std::make_shared<const GrammarPolishEditorDocument>(std::move(*document));
}

std::shared_ptr<const GrammarPolishEditorDocument> LiveGrammarPolishElementAccess::documentOf(
    const AXElementRef& editor) const
{
    return m_document && m_document->editor.isSameElement(editor) ? m_document : nullptr;
}

std::shared_ptr<GrammarPolishElementAccess> LiveGrammarPolishElementAccess::reading(
    std::shared_ptr<const GrammarPolishEditorDocument> document)
{
    if (!document)
        return nullptr;
    auto bound = std::make_shared<LiveGrammarPolishElementAccess>(m_access);
    bound->m_known = m_known;
    bound->m_document = std::move(document);
    return bound;
}

std::optional<qsizetype> LiveGrammarPolishElementAccess::writtenOffset(
    const AXElementRef& element, const GrammarPolishEditorDocument& document,
    const Platform::Accessibility::TextPosition& position)
{
    // The words of a link or an emphasis sit in a text run below the element the tree holds,
    // with the same offsets.
    Platform::Accessibility::TextPosition at = position;
    for (int climbed = 0; climbed <= maximumWordsClimb; ++climbed) {
        if (const std::optional<qsizetype> offset = document.offsetOf(at))
            return offset;
        const AXResult<std::optional<AXElementRef>> parent = m_access.elementRefAttributeResult(
            AXAttribute::parent, AXElementRef{at.element, element.pid, element.generation});
        if (failureOf(parent) || !std::get<std::optional<AXElementRef>>(parent))
            return std::nullopt;
        at.element = std::get<std::optional<AXElementRef>>(parent)->element;
        const auto holder = std::find_if(document.nodes.begin(), document.nodes.end(),
                                         [&](const auto& node) { return node.element.element == at.element; });
        if (holder != document.nodes.end() && holder->text.contains(AXEmbeddedTextAssembly::objectReplacement))
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<AXRange> LiveGrammarPolishElementAccess::writtenSelection(const AXElementRef& element,
                                                                        const GrammarPolishEditorDocument& document)
{
    const std::optional<AXOpaqueValueRef> words = m_access.opaqueAttribute(selectedWordsAttribute, element);
    const auto* range = words ? std::get_if<Platform::Accessibility::TextPositionRange>(&words->value) : nullptr;
    if (!range)
        return std::nullopt;
    const std::optional<qsizetype> start = writtenOffset(element, document, range->start);
    const std::optional<qsizetype> end = writtenOffset(element, document, range->end);
    if (!start || !end)
        return std::nullopt;
    return AXRange{std::min(*start, *end), std::abs(*end - *start)};
}

std::optional<AXOpaqueValueRef> LiveGrammarPolishElementAccess::wordsRange(const AXElementRef& element,
                                                                           const GrammarPolishEditorDocument& document,
                                                                           AXRange range)
{
    const qsizetype size = document.text().size();
    if (range.location < 0 || range.length < 0 || range.location + range.length > size)
        return std::nullopt;
    const bool caret = range.length == 0;
    const std::optional<Platform::Accessibility::TextPosition> start = document.wordsPosition(range.location, caret);
    const std::optional<Platform::Accessibility::TextPosition> end = caret
        ? start
        : document.wordsPosition(range.location + range.length, true);
    if (!start || !end)
        return std::nullopt;
    // A range of nothing but the line break between two blocks holds no words.
    const std::optional<qsizetype> from = document.offsetOf(*start);
    const std::optional<qsizetype> to = document.offsetOf(*end);
    if (!from || !to || *from > *to)
        return std::nullopt;
    return AXOpaqueValueRef{Platform::Accessibility::TextPositionRange{*start, *end}, element.pid, element.generation};
}

std::shared_ptr<const GrammarPolishEditorDocument> LiveGrammarPolishElementAccess::answerInWrittenOffsets(
    AXAttributeValues& values, const QList<AXAttributeRequest>& requests, const AXElementRef& element,
    const std::vector<ParameterizedRequest>& parameterized,
    std::vector<std::optional<AXAttributeValue>>* parameterizedAnswers)
{
    std::shared_ptr<const GrammarPolishEditorDocument> document = writtenDocument(
        element, values.string(AXAttribute::value).value_or(QString()));
    if (!document)
        return nullptr;
    values.storage.insert(AXAttribute::value, document->text());
    if (asks(requests, AXAttribute::selectedTextRange) || asks(requests, AXAttribute::selectedText)) {
        values.storage.remove(AXAttribute::selectedTextRange);
        values.storage.remove(AXAttribute::selectedText);
        if (const std::optional<AXRange> selection = writtenSelection(element, *document)) {
            values.storage.insert(AXAttribute::selectedTextRange, *selection);
            values.storage.insert(AXAttribute::selectedText,
                                  document->text().mid(selection->location, selection->length));
            values.failures.remove(AXAttribute::selectedTextRange);
            values.failures.remove(AXAttribute::selectedText);
        } else {
            values.failures.insert(AXAttribute::selectedTextRange, AXFailure(AXFailure::Kind::noValue));
        }
    }
    for (std::size_t i = 0; parameterizedAnswers && i < parameterized.size(); ++i) {
        const AXRange* range = std::get_if<AXRange>(&parameterized[i].parameter);
        if (parameterized[i].attribute != AXAttribute::boundsForRange || !range)
            continue;
        const std::optional<AXOpaqueValueRef> words = wordsRange(element, *document, *range);
        (*parameterizedAnswers)[i] = words && range->length > 0 ? m_access.parameterizedValue(
                                         wordsBoundsAttribute, AXParameterValue(*words), element, AXAttributeKind::rect)
                                                                : std::nullopt;
    }
    return document;
}

AXResult<std::optional<QString>> LiveGrammarPolishElementAccess::string(const QString& attribute,
                                                                        const AXElementRef& element)
{
    if (attribute == AXAttribute::selectedText) {
        const QList<AXAttributeRequest> requests{{AXAttribute::value, AXAttributeKind::string},
                                                 {AXAttribute::selectedText, AXAttributeKind::string}};
        const AXAttributeValues read = values(requests, element);
        if (const auto failure = read.failures.constFind(attribute);
            failure != read.failures.constEnd() && !read.storage.contains(attribute))
            return *failure;
        return read.string(attribute);
    }
    AXResult<std::optional<QString>> read = m_access.stringAttributeResult(attribute, element);
    if (attribute != AXAttribute::value || failureOf(read))
        return read;
    const std::optional<QString>& text = std::get<std::optional<QString>>(read);
    if (!embedsElements(text))
        return read;
    if (const std::shared_ptr<const GrammarPolishEditorDocument> document = writtenDocument(element, *text))
        return std::optional<QString>(document->text());
    return read;
}

std::vector<std::optional<QString>> LiveGrammarPolishElementAccess::stringValues(const QStringList& attributes,
                                                                                 const AXElementRef& element)
{
    return m_access.stringAttributes(attributes, element);
}

AXAttributeValues LiveGrammarPolishElementAccess::values(const QList<AXAttributeRequest>& requests,
                                                         const AXElementRef& element)
{
    return values(requests, {}, element).values;
}

GrammarPolishElementAccess::BatchRead LiveGrammarPolishElementAccess::values(
    const QList<AXAttributeRequest>& requests, const std::vector<ParameterizedRequest>& parameterized,
    const AXElementRef& element)
{
    // The value tells a web editor: read with a selection or a range's bounds, which it answers
    // in the value's offsets.
    const bool asksValue = asks(requests, AXAttribute::value);
    const bool asksBounds = std::any_of(parameterized.begin(), parameterized.end(),
                                        [](const ParameterizedRequest& request) {
        return request.attribute == AXAttribute::boundsForRange;
    });
    const bool needsValue = asks(requests, AXAttribute::selectedTextRange) || asks(requests, AXAttribute::selectedText)
        || asksBounds;
    QList<AXAttributeRequest> asked = requests;
    if (needsValue && !asksValue)
        asked.append({AXAttribute::value, AXAttributeKind::string});
    // Asked of a web editor in the value's offsets, its own bounds fail (and its toolkit complains
    // of offsets past its text): not asked of one met before until its value says it is another.
    const bool knownEditor = asksBounds && isKnownEditor(element);
    AXImmediateElementAccess::BatchWithParameterized read = m_access.attributeValues(
        asked, knownEditor ? std::vector<ParameterizedRequest>() : parameterized, element);
    BatchRead result{{}, std::move(read.parameterized)};
    result.parameterized.resize(parameterized.size());
    if (failureOf(read.values))
        return result;
    result.values = std::get<AXAttributeValues>(std::move(read.values));
    if (asksValue || needsValue)
        result.document = answerInWrittenOffsets(result.values, requests, element, parameterized,
                                                 &result.parameterized);
    const bool written = result.document != nullptr;
    rememberEditor(element, written);
    if (knownEditor && !written)
        result.parameterized = m_access.attributeValues({}, parameterized, element).parameterized;
    if (!asksValue) {
        result.values.storage.remove(AXAttribute::value);
        result.values.failures.remove(AXAttribute::value);
    }
    return result;
}

bool LiveGrammarPolishElementAccess::isKnownEditor(const AXElementRef& element)
{
    std::lock_guard lock(m_known->mutex);
    return m_known->editors.contains(element.element);
}

void LiveGrammarPolishElementAccess::rememberEditor(const AXElementRef& element, bool isEditor)
{
    std::lock_guard lock(m_known->mutex);
    if (!isEditor) {
        m_known->editors.remove(element.element);
        return;
    }
    if (m_known->editors.size() >= maximumKnownEditors)
        m_known->editors.clear();
    m_known->editors.insert(element.element);
}

std::optional<bool> LiveGrammarPolishElementAccess::boolean(const QString& attribute, const AXElementRef& element)
{
    return m_access.boolAttribute(attribute, element);
}

std::optional<AXRange> LiveGrammarPolishElementAccess::range(const QString& attribute, const AXElementRef& element)
{
    if (attribute != AXAttribute::selectedTextRange)
        return m_access.rangeAttribute(attribute, element);
    return values({{attribute, AXAttributeKind::range}}, element).range(attribute);
}

std::optional<qint64> LiveGrammarPolishElementAccess::integer(const QString& attribute, const AXElementRef& element)
{
    return m_access.intAttribute(attribute, element);
}

std::optional<QStringList> LiveGrammarPolishElementAccess::stringList(const QString& attribute,
                                                                      const AXElementRef& element)
{
    return m_access.stringListAttribute(attribute, element);
}

std::optional<QStringList> LiveGrammarPolishElementAccess::stringListWithin(const QString& attribute,
                                                                            const AXElementRef& element,
                                                                            std::chrono::milliseconds budget)
{
    return m_access.withCallBudget(budget).stringListAttribute(attribute, element);
}

std::optional<AXOpaqueValueRef> LiveGrammarPolishElementAccess::opaque(const QString& attribute,
                                                                       const AXElementRef& element)
{
    // Text positions of a web editor are where its words are (a leaf's): so is its selection.
    if (attribute == AXAttribute::selectedTextMarkerRange)
        return m_access.opaqueAttribute(QStringLiteral("AXSelectedTextPositions"), element);
    return m_access.opaqueAttribute(attribute, element);
}

AXResult<std::optional<AXElementRef>> LiveGrammarPolishElementAccess::element(const QString& attribute,
                                                                              const AXElementRef& element)
{
    return m_access.elementRefAttributeResult(attribute, element);
}

QList<AXElementRef> LiveGrammarPolishElementAccess::children(const AXElementRef& element)
{
    return m_access.children(element);
}

std::optional<AXRect> LiveGrammarPolishElementAccess::frame(const AXElementRef& element)
{
    return m_access.elementFrame(element);
}

AXResult<bool> LiveGrammarPolishElementAccess::isSettable(const QString& attribute, const AXElementRef& element)
{
    return m_access.isAttributeSettable(attribute, element);
}

AXResult<AXSuccess> LiveGrammarPolishElementAccess::set(const AXAttributeValue& value, const QString& attribute,
                                                        const AXElementRef& element)
{
    const AXRange* range = std::get_if<AXRange>(&value);
    if (attribute != AXAttribute::selectedTextRange || !range)
        return m_access.setAttributeValueResult(value, attribute, element);
    const std::optional<QString> ownText = m_access.stringAttribute(AXAttribute::value, element);
    if (!embedsElements(ownText))
        return m_access.setAttributeValueResult(value, attribute, element);
    // A web editor's selection is set where its words are.
    const std::shared_ptr<const GrammarPolishEditorDocument> document = writtenDocument(element, *ownText);
    const std::optional<AXOpaqueValueRef> words = document ? wordsRange(element, *document, *range) : std::nullopt;
    if (!words)
        return AXFailure(AXFailure::Kind::illegalArgument);
    return m_access.setAttributeValueResult(AXAttributeValue(*words), AXAttribute::selectedTextMarkerRange, element);
}

QCoro::Task<AXResult<AXSuccess>> LiveGrammarPolishElementAccess::setAwaited(AXAttributeValue value, QString attribute,
                                                                            AXElementRef element,
                                                                            std::chrono::milliseconds startBudget)
{
    co_return co_await m_access.setAttributeValueAwaited(std::move(value), std::move(attribute), std::move(element),
                                                         startBudget);
}

bool LiveGrammarPolishElementAccess::perform(const QString& action, const AXElementRef& element)
{
    return m_access.performAction(action, element);
}

std::optional<AXAttributeValue> LiveGrammarPolishElementAccess::parameterized(const QString& attribute,
                                                                              const AXParameterValue& parameter,
                                                                              const AXElementRef& element,
                                                                              AXAttributeKind kind)
{
    if (attribute != AXAttribute::boundsForRange)
        return m_access.parameterizedValue(attribute, parameter, element, kind);
    BatchRead read = values({}, {{attribute, parameter, kind}}, element);
    return read.parameterized.empty() ? std::nullopt : std::move(read.parameterized.front());
}

std::optional<AXElementRef> LiveGrammarPolishElementAccess::application(qint32 pid)
{
    return m_access.applicationElement(pid);
}

std::optional<AXElementRef> LiveGrammarPolishElementAccess::focusedElement()
{
    return m_access.focusedElement();
}

namespace {

bool holds(const std::optional<AXRect>& frame, QPointF point)
{
    return frame && QRectF(frame->origin.x, frame->origin.y, frame->size.width, frame->size.height).contains(point);
}

bool isUnanswered(const AXFailure& failure)
{
    return failure.kind() == AXFailure::Kind::cannotComplete || failure.kind() == AXFailure::Kind::timedOut;
}

} // namespace

AXHitTestOutcome LiveGrammarPolishElementAccess::hitTest(const AXElementRef& application, QPointF point)
{
    // An application answers no hit test of its own over AT-SPI, and each element only names its
    // child at the point: from the window holding the point down to the deepest element.
    const AXPoint at{point.x(), point.y()};
    const QList<AXElementRef> windows = m_access.children(application);
    // The application under the pointer has a window there: naming none, a busy one did not answer
    // in time (Firefox at a load of 30), and the point is undecided, not missed.
    if (windows.isEmpty())
        return AXFailure(AXFailure::Kind::timedOut);
    std::optional<AXElementRef> current;
    QList<AXElementRef> unmeasured;
    QList<AXElementRef> missed;
    for (const AXElementRef& window : windows) {
        const std::optional<AXRect> frame = m_access.elementFrame(window);
        if (!frame)
            unmeasured.append(window);
        else if (!holds(frame, point))
            missed.append(window);
        if (holds(frame, point)) {
            current = window;
            break;
        }
    }
    // A busy application may leave a frame unanswered, that of the window under the point too, or
    // answer one it had a moment ago (a busy Firefox, just after its window was laid out): such a
    // window is asked for its child there instead.
    unmeasured.append(missed);
    std::optional<AXFailure> unanswered;
    for (qsizetype i = 0; !current && i < unmeasured.size(); ++i) {
        const AXHitTestOutcome below = m_access.elementAtPosition(unmeasured[i], at);
        if (std::holds_alternative<AXElementRef>(below))
            current = unmeasured[i];
        else if (const AXFailure* failure = std::get_if<AXFailure>(&below); failure && isUnanswered(*failure))
            unanswered = *failure;
    }
    // Such a window left unanswered may well hold the point: undecided. Asking the application
    // instead gets no hit test (Firefox's is no component and answers "unsupported"), a miss.
    if (!current && unanswered)
        return *unanswered;
    if (!current)
        return m_access.elementAtPosition(application, at);
    for (int depth = 0; depth < maximumHitDepth; ++depth) {
        const AXHitTestOutcome below = m_access.elementAtPosition(*current, at);
        if (const AXFailure* failure = std::get_if<AXFailure>(&below)) {
            if (depth == 0)
                return *failure;
            break;
        }
        const AXElementRef* found = std::get_if<AXElementRef>(&below);
        if (!found) {
            const std::optional<AXElementRef> page = pageAt(*current, point);
            if (!page)
                break;
            current = *page;
            continue;
        }
        if (found->isSameElement(*current))
            break;
        current = *found;
    }
    return *current;
}

std::optional<AXElementRef> LiveGrammarPolishElementAccess::pageAt(const AXElementRef& element, QPointF point)
{
    // GTK measures a notebook's page tab as its tab alone, so the notebook names no child over the
    // page's content (gedit's document): the page is the tab's child that holds the point.
    if (m_access.stringAttribute(AXAttribute::role, element) != QStringLiteral("AXTabGroup"))
        return std::nullopt;
    for (const AXElementRef& tab : m_access.children(element)) {
        for (const AXElementRef& page : m_access.children(tab)) {
            if (holds(m_access.elementFrame(page), point))
                return page;
        }
    }
    return std::nullopt;
}

GrammarPolishTargetServices GrammarPolishTargetServices::reading(
    std::shared_ptr<const GrammarPolishEditorDocument> document) const
{
    GrammarPolishTargetServices bound = *this;
    if (std::shared_ptr<GrammarPolishElementAccess> reads = access ? access->reading(std::move(document)) : nullptr)
        bound.access = std::move(reads);
    return bound;
}

AXAppFamily GrammarPolishTargetServices::familyOf(qint32 pid) const
{
    const std::optional<GrammarPolishRunningApplication> running = desktop.runningApplication
        ? desktop.runningApplication(pid)
        : std::nullopt;
    return AXAppFamilyRegistry::family(running ? running->bundleIdentifier : std::nullopt);
}

} // namespace vorela::grammar_polish
