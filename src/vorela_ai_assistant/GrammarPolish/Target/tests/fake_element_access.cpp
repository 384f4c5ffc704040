#include "fake_element_access.h"

#include "AccessibilityKit/ax_keystroke_writer.h"
#include "GrammarPolish/Target/grammar_polish_hover.h"
#include "AccessibilityKit/ax_values.h"
#include "AccessibilityKit/ax_write_fallback.h"

namespace vorela::grammar_polish::testing {

using namespace AccessibilityKit;
namespace Bus = Platform::Accessibility;

namespace {

const QString busName = QStringLiteral(":1.42");

class RecordingLogHandler final : public fdn::LogHandler
{
public:
    explicit RecordingLogHandler(QStringList& lines) : fdn::LogHandler(fdn::LogLevel::trace), m_lines(lines) {}
    void log(fdn::LogLevel, const QString& message, const fdn::LogMetadata&, const QString&, const char*, const char*,
             int) override
    {
        m_lines.append(message);
    }

private:
    QStringList& m_lines;
};

} // namespace

AXElementRef FakeElementAccess::add(const QString& path, FakeElement element)
{
    m_elements.insert(path, std::move(element));
    return ref(path);
}

AXElementRef FakeElementAccess::ref(const QString& path) const
{
    return AXElementRef{Bus::ElementHandle{busName, path}, pid, 1};
}

FakeElement* FakeElementAccess::find(const AXElementRef& element)
{
    const auto it = m_elements.find(element.element.path);
    return it == m_elements.end() ? nullptr : &*it;
}

void FakeElementAccess::tick()
{
    ++m_calls;
    m_clock.advance(m_callCost);
    if (m_lateSelection && m_clock.uptimeNow() >= m_lateSelection->landsAt) {
        if (m_elements.contains(m_lateSelection->path))
            m_elements[m_lateSelection->path].selection = m_lateSelection->range;
        m_lateSelection.reset();
    }
}

std::optional<QString> FakeElementAccess::textAcross(const QString& fromPath, qsizetype from, const QString& toPath,
                                                     qsizetype to) const
{
    QStringList above;
    for (std::optional<QString> at = fromPath; at && m_elements.contains(*at); at = m_elements[*at].parent)
        above.append(*at);
    std::optional<QString> common;
    for (std::optional<QString> at = toPath; at && m_elements.contains(*at) && !common; at = m_elements[*at].parent)
        if (above.contains(*at))
            common = *at;
    if (!common)
        return std::nullopt;
    QStringList leaves;
    std::function<void(const QString&)> walk = [&](const QString& path) {
        const FakeElement& element = m_elements[path];
        if (element.children.isEmpty())
            leaves.append(path);
        for (const QString& child : element.children)
            walk(child);
    };
    walk(*common);
    const qsizetype first = leaves.indexOf(fromPath);
    const qsizetype last = leaves.indexOf(toPath);
    if (first < 0 || last <= first || from > m_elements[fromPath].text.size() || to > m_elements[toPath].text.size())
        return std::nullopt;
    QString text = m_elements[fromPath].text.mid(from);
    for (qsizetype i = first + 1; i < last; ++i)
        text += m_elements[leaves[i]].text;
    return text + m_elements[toPath].text.left(to);
}

AXOpaqueValueRef FakeElementAccess::position(const QString& path, qsizetype offset) const
{
    return AXOpaqueValueRef{Bus::TextPosition{ref(path).element, offset}, pid, 1};
}

QRectF FakeElementAccess::characterRect(const QString& path, qsizetype offset) const
{
    const FakeElement& element = m_elements[path];
    const QString before = element.text.left(offset);
    const qsizetype line = before.count(QLatin1Char('\n'));
    const qsizetype column = offset - (before.lastIndexOf(QLatin1Char('\n')) + 1);
    return QRectF(element.frame.x() + 4 + column * characterWidth, element.frame.y() + 4 + line * lineHeight,
                  characterWidth, lineHeight);
}

AccessibilityKit::AXAttributeValues FakeElementAccess::values(
    const QList<AccessibilityKit::AXAttributeRequest>& requests, const AXElementRef& element)
{
    QStringList attributes;
    for (const AccessibilityKit::AXAttributeRequest& request : requests)
        attributes.append(request.attribute);
    m_batches.append(attributes);
    return GrammarPolishElementAccess::values(requests, element);
}

std::vector<std::optional<QString>> FakeElementAccess::stringValues(const QStringList& attributes,
                                                                    const AXElementRef& element)
{
    m_batches.append(attributes);
    return GrammarPolishElementAccess::stringValues(attributes, element);
}

AXResult<std::optional<QString>> FakeElementAccess::string(const QString& attribute, const AXElementRef& ref)
{
    tick();
    FakeElement* element = find(ref);
    if (!element)
        return AXFailure(AXFailure::Kind::invalidElement);
    if (attribute == AXAttribute::role)
        return std::optional<QString>(element->role);
    if (attribute == AXAttribute::subrole)
        return element->subrole.isEmpty() ? std::nullopt : std::optional<QString>(element->subrole);
    if (attribute == AXAttribute::value) {
        if (beforeValueRead)
            beforeValueRead();
        if (element->valueUnreadable)
            return AXFailure(AXFailure::Kind::cannotComplete);
        return std::optional<QString>(element->shownValue.value_or(element->text));
    }
    if (attribute == AXAttribute::selectedText && !element->reportsSelectedText)
        return std::optional<QString>();
    if (attribute == AXAttribute::selectedText)
        return std::optional<QString>(element->text.mid(element->selection.location, element->selection.length));
    if (element->strings.contains(attribute))
        return std::optional<QString>(element->strings.value(attribute));
    return std::optional<QString>();
}

std::optional<bool> FakeElementAccess::boolean(const QString& attribute, const AXElementRef& ref)
{
    tick();
    FakeElement* element = find(ref);
    if (!element)
        return std::nullopt;
    if (attribute == AXAttribute::focused)
        return m_focused == ref.element.path;
    if (attribute == AXAttribute::isEditable)
        return element->editable;
    return std::nullopt;
}

std::optional<AXRange> FakeElementAccess::range(const QString& attribute, const AXElementRef& ref)
{
    tick();
    FakeElement* element = find(ref);
    if (!element || (attribute != AXAttribute::selectedTextRange && attribute != AXAttribute::toolkitSelectedRange))
        return std::nullopt;
    return element->selection;
}

std::optional<qint64> FakeElementAccess::integer(const QString& attribute, const AXElementRef& ref)
{
    tick();
    FakeElement* element = find(ref);
    if (element && attribute == AXAttribute::selectionCount)
        return element->selectionCount;
    if (element && attribute == AXAttribute::caretOffset && element->tellsCaret)
        return element->caret.value_or(element->selection.location + element->selection.length);
    if (!element || (attribute != AXAttribute::numberOfCharacters && attribute != AXAttribute::toolkitCharacterCount))
        return std::nullopt;
    return element->text.size();
}

std::optional<QStringList> FakeElementAccess::stringList(const QString& attribute, const AXElementRef& ref)
{
    tick();
    const FakeElement* element = find(ref);
    if (element && readsLeafFramesWithTree && attribute == QLatin1String("AXStaticTextFrameTree")) {
        // Level by level, none below a static text: bus name, path, parent, role, text, frame.
        QList<std::pair<QString, qsizetype>> nodes{{ref.element.path, -1}};
        QStringList entries;
        for (qsizetype i = 0; i < nodes.size(); ++i) {
            const FakeElement& node = m_elements[nodes[i].first];
            const bool leaf = i > 0 && node.role == QLatin1String("AXStaticText");
            entries << busName << nodes[i].first << QString::number(nodes[i].second) << node.role
                    << (leaf ? node.text : QString());
            const QRectF& f = node.frame;
            for (const double number : {f.x(), f.y(), f.width(), f.height()})
                entries << (leaf && node.frameInTree ? QString::number(number) : QString());
            for (const QString& child : leaf ? QStringList() : node.children)
                nodes.append({child, i});
        }
        return entries;
    }
    if (element && element->markupTree && attribute == QLatin1String("AXTextMarkupTree")) {
        // Bus name, path, parent, role, text, tag, classes, address, text attributes, text runs.
        QStringList entries;
        for (const GrammarPolishTextTreeNode& node : element->markupTree(element->text)) {
            QStringList runs;
            for (const GrammarPolishTextTreeNode::TextRun& run : node.textRuns)
                runs << QStringLiteral("%1,%2,%3").arg(run.start).arg(run.end).arg(run.attributes.join(u';'));
            entries << busName << node.element.element.path << QString::number(node.parent) << node.role << node.text
                    << node.tag << node.classes.join(u' ') << node.address << node.textAttributes.join(u'\n')
                    << runs.join(u'\n');
        }
        return entries;
    }
    if (!element || attribute != QLatin1String("AXDOMClassList"))
        return std::nullopt;
    return element->domClasses;
}

std::optional<AXOpaqueValueRef> FakeElementAccess::opaque(const QString& attribute, const AXElementRef& ref)
{
    tick();
    FakeElement* element = find(ref);
    if (!element || attribute != AXAttribute::selectedTextMarkerRange || !element->reportsSelectedText)
        return std::nullopt;
    const QString& path = ref.element.path;
    const Bus::TextPositionRange range{
        std::get<Bus::TextPosition>(position(path, element->selection.location).value),
        std::get<Bus::TextPosition>(position(path, element->selection.location + element->selection.length).value)};
    return AXOpaqueValueRef{range, pid, 1};
}

AXResult<std::optional<AXElementRef>> FakeElementAccess::element(const QString& attribute, const AXElementRef& ref)
{
    tick();
    FakeElement* element = find(ref);
    if (!element)
        return AXFailure(AXFailure::Kind::invalidElement);
    if (attribute == AXAttribute::focusedUIElement && element->focusFailure)
        return *element->focusFailure;
    std::optional<QString> target;
    if (attribute == AXAttribute::window)
        target = element->window;
    else if (attribute == AXAttribute::parent)
        target = element->parent;
    else if (attribute == AXAttribute::focusedUIElement && focusedWithin.contains(ref.element.path))
        target = focusedWithin.value(ref.element.path);
    else if (attribute == AXAttribute::focusedUIElement)
        target = focusAnswered ? focusAnswered : m_focused;
    else if (attribute == AXAttribute::focusedWindow && activeWindow)
        target = activeWindow;
    else
        return AXFailure(AXFailure::Kind::attributeUnsupported);
    if (!target)
        return std::optional<AXElementRef>();
    return std::optional<AXElementRef>(this->ref(*target));
}

GrammarPolishElementAccess::BatchRead FakeElementAccess::values(
    const QList<AccessibilityKit::AXAttributeRequest>& requests, const std::vector<ParameterizedRequest>& parameterized,
    const AXElementRef& element)
{
    BatchRead read = GrammarPolishElementAccess::values(requests, parameterized, element);
    if (const FakeElement* own = find(element))
        read.document = own->document;
    return read;
}

std::shared_ptr<const GrammarPolishEditorDocument> FakeElementAccess::documentOf(const AXElementRef& editor) const
{
    const auto it = m_elements.constFind(editor.element.path);
    return it == m_elements.constEnd() ? nullptr : it->document;
}

QList<AXElementRef> FakeElementAccess::children(const AXElementRef& ref)
{
    tick();
    m_childrenAsked.append(ref.element.path);
    QList<AXElementRef> children;
    if (FakeElement* element = find(ref)) {
        for (const QString& child : element->children)
            children.append(this->ref(child));
    }
    return children;
}

std::optional<AXRect> FakeElementAccess::frame(const AXElementRef& ref)
{
    tick();
    FakeElement* element = find(ref);
    if (!element)
        return std::nullopt;
    const QRectF& f = element->frame;
    return AXRect{AXPoint{f.x(), f.y()}, AXSize{f.width(), f.height()}};
}

AXResult<bool> FakeElementAccess::isSettable(const QString& attribute, const AXElementRef& ref)
{
    tick();
    FakeElement* element = find(ref);
    if (!element)
        return AXFailure(AXFailure::Kind::invalidElement);
    if (element->settableFailure)
        return *element->settableFailure;
    if (attribute == AXAttribute::selectedText || attribute == AXAttribute::value)
        return element->editable;
    return attribute == AXAttribute::selectedTextRange || attribute == AXAttribute::selectedTextMarkerRange;
}

void FakeElementAccess::replaceSelection(const QString& path, const QString& text)
{
    FakeElement& element = m_elements[path];
    element.text.replace(element.selection.location, element.selection.length, text);
    element.selection = AXRange{element.selection.location + text.size(), 0};
    if (element.caret)
        element.caret = element.selection.location;
}

void FakeElementAccess::typeInto(const QString& path, const QString& text)
{
    FakeElement& element = m_elements[path];
    const AXRange selected = element.selection;
    if (!element.caret || *element.caret == selected.location
        || *element.caret == selected.location + selected.length) {
        replaceSelection(path, text);
        return;
    }
    element.text.remove(selected.location, selected.length);
    qsizetype at = *element.caret;
    if (at > selected.location)
        at -= selected.length;
    element.text.insert(at, text);
    element.caret = at + text.size();
    element.selection = AXRange{*element.caret, 0};
}

AXResult<AXSuccess> FakeElementAccess::set(const AXAttributeValue& value, const QString& attribute,
                                           const AXElementRef& ref)
{
    tick();
    FakeElement* element = find(ref);
    if (!element)
        return AXFailure(AXFailure::Kind::invalidElement);
    if (m_lateWrite) {
        // The unanswered write of before lands now.
        const auto [path, text] = *m_lateWrite;
        m_lateWrite.reset();
        replaceSelection(path, text);
    }
    if (attribute == AXAttribute::selectedTextRange) {
        const AXRange* range = std::get_if<AXRange>(&value);
        if (!range || range->location + range->length > element->text.size())
            return AXFailure(AXFailure::Kind::illegalArgument);
        if (m_selectionSetBehaviour == SelectionSetBehaviour::firstLost) {
            m_selectionSetBehaviour = SelectionSetBehaviour::apply;
            m_selectionSets.append(*range);
            return AXFailure(AXFailure::Kind::timedOut);
        }
        if (m_selectionSetBehaviour != SelectionSetBehaviour::apply) {
            m_selectionSets.append(*range);
            // The host works through its sets in order: a set again lands no later than the first.
            if (m_selectionSetBehaviour == SelectionSetBehaviour::answersLate)
                m_lateSelection = LateSelection{ref.element.path, *range,
                                                m_lateSelection ? m_lateSelection->landsAt
                                                                : m_clock.uptimeNow() + m_selectionLandsAfter};
            return AXFailure(AXFailure::Kind::timedOut);
        }
        element->selection = *range;
        if (element->caret && range->length == 0 && !element->caretStaysPut)
            element->caret = range->location;
        m_selectionSets.append(*range);
        return AXSuccess{};
    }
    if (attribute == AXAttribute::selectedTextMarkerRange) {
        const AXOpaqueValueRef* markers = std::get_if<AXOpaqueValueRef>(&value);
        const auto* range = markers ? std::get_if<Bus::TextPositionRange>(&markers->value) : nullptr;
        if (!range)
            return AXFailure(AXFailure::Kind::illegalArgument);
        element->selection = AXRange{range->start.offset, range->end.offset - range->start.offset};
        return AXSuccess{};
    }
    if (attribute == AXAttribute::focused) {
        element->focused = true;
        m_focused = ref.element.path;
        return AXSuccess{};
    }
    if (attribute == AXAttribute::selectedText) {
        const QString text = std::get<QString>(value);
        m_writes.append(text);
        switch (m_setBehaviour) {
        case SetBehaviour::apply:
            replaceSelection(ref.element.path, text);
            return AXSuccess{};
        case SetBehaviour::refuse:
            return AXFailure(AXFailure::unexpected(-25200));
        case SetBehaviour::unansweredAndLands:
            m_lateWrite = std::make_pair(ref.element.path, text);
            return AXFailure(AXFailure::Kind::timedOut);
        case SetBehaviour::unansweredAndLost:
            return AXFailure(AXFailure::Kind::timedOut);
        case SetBehaviour::answeredButLost:
            return AXSuccess{};
        }
    }
    return AXFailure(AXFailure::Kind::attributeUnsupported);
}

bool FakeElementAccess::perform(const QString&, const AXElementRef&)
{
    tick();
    return true;
}

std::optional<AXAttributeValue> FakeElementAccess::parameterized(const QString& attribute,
                                                                 const AXParameterValue& parameter,
                                                                 const AXElementRef& ref, AXAttributeKind)
{
    tick();
    if (const auto unanswered = unansweredReads.find(attribute);
        unanswered != unansweredReads.end() && *unanswered > 0) {
        --*unanswered;
        return std::nullopt;
    }
    FakeElement* element = find(ref);
    if (!element)
        return std::nullopt;
    const QString& path = ref.element.path;
    const QString& text = element->text;
    auto markerRange = [&](qsizetype start, qsizetype end) {
        return AXAttributeValue(
            AXOpaqueValueRef{Bus::TextPositionRange{std::get<Bus::TextPosition>(position(path, start).value),
                                                    std::get<Bus::TextPosition>(position(path, end).value)},
                             pid, 1});
    };
    auto bounds = [&](qsizetype start, qsizetype length) -> std::optional<AXAttributeValue> {
        m_askedBounds.append(AXRange{start, length});
        if (!element->textGeometry || start < 0 || start + length > text.size() || length <= 0)
            return std::nullopt;
        QRectF united = characterRect(path, start);
        for (qsizetype i = start + 1; i < start + length; ++i)
            united = united.united(characterRect(path, i));
        return AXAttributeValue(AXRect{AXPoint{united.x(), united.y()}, AXSize{united.width(), united.height()}});
    };
    if (attribute == AXAttribute::stringForRange || attribute == AXAttribute::boundsForRange) {
        const AXRange* range = std::get_if<AXRange>(&parameter);
        if (!range)
            return std::nullopt;
        if (attribute == AXAttribute::boundsForRange)
            return bounds(range->location, range->length);
        if (range->location + range->length > text.size())
            return std::nullopt;
        return AXAttributeValue(text.mid(range->location, range->length));
    }
    if (attribute == AXAttribute::textMarkerRangeForUnorderedTextMarkers) {
        const auto* pair = std::get_if<QList<AXOpaqueValueRef>>(&parameter);
        if (!pair || pair->size() != 2)
            return std::nullopt;
        const Bus::TextPosition a = std::get<Bus::TextPosition>(pair->at(0).value);
        const Bus::TextPosition b = std::get<Bus::TextPosition>(pair->at(1).value);
        if (a.element != b.element)
            return AXAttributeValue(AXOpaqueValueRef{Bus::TextPositionRange{a, b}, pid, 1});
        return AXAttributeValue(AXOpaqueValueRef{
            Bus::TextPositionRange{a.offset <= b.offset ? a : b, a.offset <= b.offset ? b : a}, pid, 1});
    }
    // Positions are (leaf, offset): a leaf's own text answers for them, and the leaves' texts
    // between positions in two leaves.
    if (attribute == AXAttribute::stringForTextMarkerRange || attribute == AXAttribute::boundsForTextMarkerRange) {
        const auto* markers = std::get_if<AXOpaqueValueRef>(&parameter);
        const auto* range = markers ? std::get_if<Bus::TextPositionRange>(&markers->value) : nullptr;
        if (range && range->start.element != range->end.element && attribute == AXAttribute::stringForTextMarkerRange) {
            const std::optional<QString> across = textAcross(range->start.element.path, range->start.offset,
                                                             range->end.element.path, range->end.offset);
            if (!across)
                return std::nullopt;
            return AXAttributeValue(*across);
        }
        if (!range || range->start.element != range->end.element || !m_elements.contains(range->start.element.path))
            return std::nullopt;
        const QString& owner = m_elements[range->start.element.path].text;
        if (range->end.offset > owner.size() || range->start.offset > range->end.offset)
            return std::nullopt;
        if (attribute == AXAttribute::boundsForTextMarkerRange)
            return bounds(range->start.offset, range->end.offset - range->start.offset);
        return AXAttributeValue(owner.mid(range->start.offset, range->end.offset - range->start.offset));
    }
    if (attribute == QLatin1String("AXNextTextMarkerForTextMarker")
        || attribute == QLatin1String("AXPreviousTextMarkerForTextMarker")) {
        const auto* marker = std::get_if<AXOpaqueValueRef>(&parameter);
        const auto* at = marker ? std::get_if<Bus::TextPosition>(&marker->value) : nullptr;
        if (!at || !m_elements.contains(at->element.path))
            return std::nullopt;
        const qsizetype offset = at->offset + (attribute.startsWith(QLatin1String("AXNext")) ? 1 : -1);
        if (offset < 0 || offset > m_elements[at->element.path].text.size())
            return std::nullopt;
        return AXAttributeValue(position(at->element.path, offset));
    }
    if (attribute == AXAttribute::textMarkerRangeForUIElement) {
        const auto* leaf = std::get_if<AXElementRef>(&parameter);
        FakeElement* target = leaf ? find(*leaf) : nullptr;
        if (!target)
            return std::nullopt;
        return AXAttributeValue(
            AXOpaqueValueRef{Bus::TextPositionRange{
                                 std::get<Bus::TextPosition>(position(leaf->element.path, 0).value),
                                 std::get<Bus::TextPosition>(position(leaf->element.path, target->text.size()).value)},
                             pid, 1});
    }
    if (attribute == AXAttribute::rangeForPosition) {
        // Like a text view: the row under the point, the nearest column on it.
        const auto* point = std::get_if<AXPoint>(&parameter);
        if (!point || !element->frame.contains(QPointF(point->x, point->y)))
            return std::nullopt;
        const QStringList lines = text.split(QLatin1Char('\n'));
        const qsizetype row = qsizetype((point->y - element->frame.y() - 4) / lineHeight);
        if (row < 0 || row >= lines.size())
            return std::nullopt;
        qsizetype offset = 0;
        for (qsizetype i = 0; i < row; ++i)
            offset += lines[i].size() + 1;
        const qsizetype column = std::clamp<qsizetype>(qsizetype((point->x - element->frame.x() - 4) / characterWidth),
                                                       0, lines[row].size());
        offset += column;
        return AXAttributeValue(AXRange{offset, column < lines[row].size() ? 1 : 0});
    }
    if (attribute == AXAttribute::lineForIndex || attribute == AXAttribute::textMarkerRangeForLine) {
        const qint64* index = std::get_if<qint64>(&parameter);
        if (!index || *index < 0 || *index > text.size())
            return std::nullopt;
        const qsizetype start = *index == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), *index - 1) + 1;
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        if (attribute == AXAttribute::lineForIndex)
            return AXAttributeValue(qint64(start));
        return markerRange(start, end);
    }
    return std::nullopt;
}

std::optional<AXElementRef> FakeElementAccess::application(qint32 processIdentifier)
{
    tick();
    if (processIdentifier != pid)
        return std::nullopt;
    return ref(QStringLiteral("/application"));
}

std::optional<AXElementRef> FakeElementAccess::focusedElement()
{
    tick();
    if (!m_focused || desktopSearchFindsNothing)
        return std::nullopt;
    return ref(*m_focused);
}

AXHitTestOutcome FakeElementAccess::hitTest(const AXElementRef&, QPointF point)
{
    tick();
    if (hitTestFailure && (!failingHitTests || (*failingHitTests)-- > 0))
        return *hitTestFailure;
    for (auto it = m_elements.constBegin(); it != m_elements.constEnd(); ++it) {
        if (it->frame.contains(point) && it->children.isEmpty())
            return ref(it.key());
    }
    return AXNoElement();
}

void FakeDesktop::extendSelection(FakeElement& field, quint16 key, bool byWord, int times)
{
    const AXRange was = field.selection;
    const qsizetype wasEnd = was.location + was.length;
    // The end the keys left fixed, while the selection still has it for one of its ends.
    if (!keysAnchor || (*keysAnchor != was.location && *keysAnchor != wasEnd))
        keysAnchor = was.location;
    qsizetype moving = *keysAnchor == was.location ? wasEnd : was.location;
    const qsizetype size = field.text.size();
    const auto isSpace = [&field](qsizetype at) { return field.text[at].isSpace(); };
    for (int i = 0; i < times; ++i) {
        if (key == AXKeyCodes::home && byWord) {
            moving = 0;
        } else if (key == AXKeyCodes::end && byWord) {
            moving = size;
        } else if (key == AXKeyCodes::rightArrow && moving < size) {
            ++moving;
            while (byWord && moving < size && !(isSpace(moving - 1) && !isSpace(moving)))
                ++moving;
        } else if (key == AXKeyCodes::leftArrow && moving > 0) {
            --moving;
            while (byWord && moving > 0 && !(isSpace(moving - 1) && !isSpace(moving)))
                --moving;
        }
    }
    field.selection = AXRange{std::min(moving, *keysAnchor), std::abs(moving - *keysAnchor)};
}

GrammarPolishDesktop FakeDesktop::make(FakeElementAccess& access, const QString& fieldPath)
{
    GrammarPolishDesktop desktop;
    desktop.frontmostApplication = [this] { return frontmost; };
    desktop.runningApplication = [this](qint32 pid) -> std::optional<GrammarPolishRunningApplication> {
        if (!running.contains(pid))
            return std::nullopt;
        return running.value(pid);
    };
    desktop.activate = [this](qint32) {
        ++activations;
        return true;
    };
    desktop.insertThroughWriter = [this, &access, fieldPath](QString text) -> QCoro::Task<AXWriteReceipt> {
        pasted.append(text);
        undoTexts.append(access[fieldPath].text);
        if (pasteLands)
            access.replaceSelection(fieldPath, text);
        if (pasteLands && alsoOnPaste)
            alsoOnPaste(access[fieldPath]);
        AXWriteReceipt receipt;
        receipt.outcome = pasteOutcome;
        receipt.fallbackEffect = AXWriteFallbackEffect::notNeeded;
        co_return receipt;
    };
    desktop.typeText = [this, &access, fieldPath](QString text) -> QCoro::Task<bool> {
        typed.append(text);
        if (typingLands)
            access.typeInto(fieldPath, text);
        co_return true;
    };
    desktop.canTypeKeys = [this]() -> QCoro::Task<bool> { co_return canType; };
    desktop.pressKey = [this, &access, fieldPath](quint16 key) -> QCoro::Task<bool> {
        keys.append(key);
        FakeElement& field = access[fieldPath];
        if (key == AXKeyCodes::rightArrow && field.selection.length == 0
            && field.selection.location < field.text.size())
            field.selection.location += 1;
        co_return true;
    };
    desktop.pressChord = [this, &access, fieldPath](quint16 key, quint64 flags, int times) -> QCoro::Task<bool> {
        for (int i = 0; i < times; ++i)
            keys.append(key);
        if (key == AXKeyCodes::z && flags == AXKeyFlags::control && !undoTexts.isEmpty()) {
            ++undos;
            access[fieldPath].text = undoTexts.takeLast();
        }
        if (flags & AXKeyFlags::shift)
            extendSelection(access[fieldPath], key, flags & AXKeyFlags::control, times);
        co_return true;
    };
    desktop.ownBundleIdentifier = QStringLiteral("vorela");
    desktop.primaryScreenHeight = [] { return 1080.0; };
    return desktop;
}

FakeServices::FakeServices(const QString& fieldPath)
{
    services.access = access;
    services.desktop = desktop.make(*access, fieldPath);
    services.clock = &clock;
    services.editorIdentities = std::make_shared<GrammarPolishAmbientEditorIdentityRegistry>();
    services.hoverQueue = std::make_shared<GrammarPolishHoverResolutionExecutor>();
    services.logger = fdn::Logger(QStringLiteral("test.GrammarPolish"),
                                  std::make_shared<RecordingLogHandler>(logLines));
}

bool FakeServices::logged(const QString& fragment) const
{
    for (const QString& line : logLines) {
        if (line.contains(fragment))
            return true;
    }
    return false;
}

} // namespace vorela::grammar_polish::testing
