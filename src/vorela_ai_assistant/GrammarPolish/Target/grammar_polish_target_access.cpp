#include "GrammarPolish/Target/grammar_polish_target_access.h"

#include "AccessibilityKit/ax_app_family.h"
#include "AccessibilityKit/ax_embedded_text.h"
#include "AccessibilityKit/ax_immediate_element_access.h"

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

namespace GrammarPolishTextTree {

using Assembly = AXEmbeddedTextAssembly;

namespace {

std::optional<QString> assembled(const QList<GrammarPolishTextTreeNode>& tree, qsizetype index, int depth)
{
    const QString& text = tree[index].text;
    const qsizetype embedded = text.count(Assembly::objectReplacement);
    if (embedded == 0)
        return text;
    const QList<qsizetype>& children = tree[index].children;
    if (!Assembly::isWithinBounds(embedded, depth) || !Assembly::childCountMayLineUp(embedded, children.size()))
        return std::nullopt;
    // The children lined up with the text one by one: a U+FFFC is an embedded child whatever its
    // role (an emphasis is one of role static text), anything else a static-text child inline.
    QList<AXEmbeddedPart> parts;
    qsizetype cursor = 0;
    for (const qsizetype child : children) {
        const GrammarPolishTextTreeNode& node = tree[child];
        const bool isEmbedded = cursor < text.size() && text[cursor] == Assembly::objectReplacement;
        if (!isEmbedded) {
            if (node.role != QLatin1String("AXStaticText") || !QStringView(text).mid(cursor).startsWith(node.text))
                return std::nullopt;
            cursor += node.text.size();
            continue;
        }
        ++cursor;
        if (node.role == QLatin1String("AXImage")) {
            parts.append(AXEmbeddedPart{QString(Assembly::objectReplacement), false, std::nullopt});
            continue;
        }
        std::optional<QString> inner = assembled(tree, child, depth + 1);
        if (!inner)
            return std::nullopt;
        parts.append(AXEmbeddedPart{std::move(*inner), !Assembly::isInlineRole(node.role), std::nullopt});
    }
    if (parts.size() != embedded)
        return std::nullopt;
    std::optional<AXEmbeddedText> whole = Assembly::assemble(text, parts);
    if (!whole)
        return std::nullopt;
    return std::move(whole->text);
}

// Four numbers from `at` on, or nothing where they are not.
std::optional<QRectF> frameOf(const QStringList& entries, qsizetype at)
{
    double numbers[4];
    for (qsizetype k = 0; k < 4; ++k) {
        bool parsed = false;
        numbers[k] = entries[at + k].toDouble(&parsed);
        if (!parsed)
            return std::nullopt;
    }
    return QRectF(numbers[0], numbers[1], numbers[2], numbers[3]);
}

// The same tree read element by element, as deep as a value is rebuilt.
void readLive(const AXImmediateElementAccess& access, const AXElementRef& element, qsizetype parent, int depth,
              QList<GrammarPolishTextTreeNode>& tree)
{
    const qsizetype index = tree.size();
    tree.append(GrammarPolishTextTreeNode{element,
                                          parent,
                                          access.stringAttribute(AXAttribute::role, element).value_or(QString()),
                                          access.stringAttribute(AXAttribute::value, element).value_or(QString()),
                                          {},
                                          {}});
    if (parent >= 0)
        tree[parent].children.append(index);
    if (depth >= Assembly::maxDepth || !tree[index].text.contains(Assembly::objectReplacement))
        return;
    for (const AXElementRef& child : access.children(element))
        readLive(access, child, index, depth + 1, tree);
}

} // namespace

std::optional<QList<GrammarPolishTextTreeNode>> read(GrammarPolishElementAccess& access, const AXElementRef& element,
                                                     QLatin1String which)
{
    const std::optional<QStringList> entries = access.stringList(which, element);
    const bool framed = which == leafFrameAttribute;
    const qsizetype stride = framed ? 9 : 5;
    if (!entries || entries->isEmpty() || entries->size() % stride != 0)
        return std::nullopt;
    QList<GrammarPolishTextTreeNode> tree;
    tree.reserve(entries->size() / stride);
    for (qsizetype i = 0; i < entries->size(); i += stride) {
        bool parsed = false;
        const qsizetype parent = entries->at(i + 2).toLongLong(&parsed);
        // Elements of another application (a frame of another process) are left out.
        if (!parsed || parent >= tree.size() || (i > 0 && parent < 0) || entries->at(i) != element.element.busName)
            return std::nullopt;
        tree.append(GrammarPolishTextTreeNode{
            AXElementRef{{entries->at(i), entries->at(i + 1)}, element.pid, element.generation},
            parent,
            entries->at(i + 3),
            entries->at(i + 4),
            {},
            framed ? frameOf(*entries, i + 5) : std::nullopt});
        if (parent >= 0)
            tree[parent].children.append(tree.size() - 1);
    }
    return tree;
}

std::optional<QString> textAsWritten(const QList<GrammarPolishTextTreeNode>& tree, qsizetype index)
{
    if (index < 0 || index >= tree.size())
        return std::nullopt;
    return assembled(tree, index, 0);
}

} // namespace GrammarPolishTextTree

AXResult<std::optional<QString>> LiveGrammarPolishElementAccess::string(const QString& attribute,
                                                                        const AXElementRef& element)
{
    AXResult<std::optional<QString>> read = m_access.stringAttributeResult(attribute, element);
    if (attribute != AXAttribute::value || failureOf(read))
        return read;
    const std::optional<QString>& text = std::get<std::optional<QString>>(read);
    if (!text || !text->contains(AXEmbeddedTextAssembly::objectReplacement))
        return read;
    // A web editor's value as written, from its tree in one read where the bus has it.
    std::optional<QList<GrammarPolishTextTreeNode>> tree = GrammarPolishTextTree::read(*this, element);
    if (!tree) {
        tree.emplace();
        GrammarPolishTextTree::readLive(m_access, element, -1, 0, *tree);
    }
    if (std::optional<QString> written = GrammarPolishTextTree::textAsWritten(*tree))
        return std::optional<QString>(std::move(*written));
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
    const AXResult<AXAttributeValues> read = m_access.attributeValues(requests, element);
    if (failureOf(read))
        return {};
    return std::get<AXAttributeValues>(read);
}

GrammarPolishElementAccess::BatchRead LiveGrammarPolishElementAccess::values(
    const QList<AXAttributeRequest>& requests, const std::vector<ParameterizedRequest>& parameterized,
    const AXElementRef& element)
{
    AXImmediateElementAccess::BatchWithParameterized read = m_access.attributeValues(requests, parameterized, element);
    BatchRead result{{}, std::move(read.parameterized)};
    if (!failureOf(read.values))
        result.values = std::get<AXAttributeValues>(std::move(read.values));
    return result;
}

std::optional<bool> LiveGrammarPolishElementAccess::boolean(const QString& attribute, const AXElementRef& element)
{
    return m_access.boolAttribute(attribute, element);
}

std::optional<AXRange> LiveGrammarPolishElementAccess::range(const QString& attribute, const AXElementRef& element)
{
    return m_access.rangeAttribute(attribute, element);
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
    return m_access.setAttributeValueResult(value, attribute, element);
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
    return m_access.parameterizedValue(attribute, parameter, element, kind);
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

} // namespace

AXHitTestOutcome LiveGrammarPolishElementAccess::hitTest(const AXElementRef& application, QPointF point)
{
    // An application answers no hit test of its own over AT-SPI, and each element only names its
    // child at the point: from the window holding the point down to the deepest element.
    const AXPoint at{point.x(), point.y()};
    std::optional<AXElementRef> current;
    QList<AXElementRef> unmeasured;
    for (const AXElementRef& window : m_access.children(application)) {
        const std::optional<AXRect> frame = m_access.elementFrame(window);
        if (!frame)
            unmeasured.append(window);
        if (holds(frame, point)) {
            current = window;
            break;
        }
    }
    // A busy application may leave a frame unanswered, that of the window under the point too:
    // such a window is asked for its child there instead.
    for (qsizetype i = 0; !current && i < unmeasured.size(); ++i) {
        if (std::holds_alternative<AXElementRef>(m_access.elementAtPosition(unmeasured[i], at)))
            current = unmeasured[i];
    }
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

AXAppFamily GrammarPolishTargetServices::familyOf(qint32 pid) const
{
    const std::optional<GrammarPolishRunningApplication> running = desktop.runningApplication
        ? desktop.runningApplication(pid)
        : std::nullopt;
    return AXAppFamilyRegistry::family(running ? running->bundleIdentifier : std::nullopt);
}

} // namespace vorela::grammar_polish
