#include "OverlayHighlightKit/ax_element_helpers.h"

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AccessibilityKit/ax_immediate_element_access.h"

#include <QChar>

namespace OverlayHighlightKit {

using namespace AccessibilityKit;

namespace {

class LaneElementReader final : public AXElementReader
{
public:
    explicit LaneElementReader(AXImmediateElementAccess access) : m_access(std::move(access)) {}

    std::optional<AXAttributeValue> attribute(const AXElementRef& element, const QString& name,
                                              AXAttributeKind kind) override
    {
        const AXResult<std::optional<AXAttributeValue>> result = m_access.readAttribute(name, element, kind);
        if (const auto* value = std::get_if<std::optional<AXAttributeValue>>(&result))
            return *value;
        return std::nullopt;
    }
    std::optional<AXElementRef> elementAttribute(const AXElementRef& element, const QString& name) override
    {
        return m_access.elementRefAttribute(name, element);
    }
    QList<AXElementRef> children(const AXElementRef& element) override { return m_access.children(element); }
    std::optional<AXAttributeValue> parameterized(const AXElementRef& element, const QString& name,
                                                  const AXParameterValue& parameter, AXAttributeKind kind) override
    {
        return m_access.parameterizedValue(name, parameter, element, kind);
    }
    std::optional<AXElementRef> applicationElement(qint32 pid) override { return m_access.applicationElement(pid); }
    std::vector<std::optional<AXAttributeValue>> parameterizedMany(const std::vector<ParameterizedRead>& reads,
                                                                   const QString& name, AXAttributeKind kind) override
    {
        return m_access.parameterizedValues(name, reads, kind);
    }

private:
    AXImmediateElementAccess m_access;
};

std::optional<AXElementRef> findDescendant(AXElementReader& reader, const AXElementRef& element, const QString& name,
                                           const QString& wanted, int depth)
{
    if (depth <= 0)
        return std::nullopt;
    if (stringAttribute(reader, element, name) == wanted)
        return element;
    for (const AXElementRef& child : childElements(reader, element)) {
        if (auto found = findDescendant(reader, child, name, wanted, depth - 1))
            return found;
    }
    return std::nullopt;
}

void collectScrollAreas(AXElementReader& reader, const AXElementRef& element, int depth, QList<AXElementRef>& into)
{
    if (depth <= 0)
        return;
    if (elementRole(reader, element) == QLatin1String("AXScrollArea"))
        into.append(element);
    for (const AXElementRef& child : childElements(reader, element))
        collectScrollAreas(reader, child, depth - 1, into);
}

} // namespace

std::shared_ptr<AXElementReader> makeLaneElementReader(AXProcessAccess& process, std::chrono::milliseconds timeout)
{
    const AXCallSite site{&process.bus(), static_cast<float>(timeout.count()) / 1000.0F};
    return std::make_shared<LaneElementReader>(AXImmediateElementAccess(
        site, process.elements(), process.lanes(), fdn::Logger(QStringLiteral("OverlayHighlightKit.Lane")), timeout));
}

std::shared_ptr<AXElementReader> makeLaneElementReader(AXImmediateElementAccess& access)
{
    return std::make_shared<LaneElementReader>(access);
}

std::optional<QString> stringAttribute(AXElementReader& reader, const AXElementRef& element, const QString& name)
{
    const auto value = reader.attribute(element, name, AXAttributeKind::string);
    if (!value)
        return std::nullopt;
    if (const QString* text = std::get_if<QString>(&*value))
        return *text;
    return std::nullopt;
}

std::optional<QString> elementRole(AXElementReader& reader, const AXElementRef& element)
{
    return stringAttribute(reader, element, AXAttribute::role);
}

std::optional<QString> textValue(AXElementReader& reader, const AXElementRef& element)
{
    const auto count = reader.attribute(element, AXAttribute::numberOfCharacters, AXAttributeKind::integer);
    if (!count)
        return std::nullopt;
    const qint64* characters = std::get_if<qint64>(&*count);
    if (!characters || *characters < 0 || *characters > maxValueCharacters)
        return std::nullopt;
    return stringAttribute(reader, element, AXAttribute::value);
}

bool isStaticTextRole(const QString& role)
{
    return role == QLatin1String("AXStaticText") || role == QLatin1String("AXHeading")
        || role == QLatin1String("AXGroup") || role == QLatin1String("AXUnknown");
}

std::optional<AXElementRef> elementAttribute(AXElementReader& reader, const AXElementRef& element, const QString& name)
{
    return reader.elementAttribute(element, name);
}

QList<AXElementRef> childElements(AXElementReader& reader, const AXElementRef& element)
{
    QList<AXElementRef> children = reader.children(element);
    if (children.size() > maxChildrenVisited)
        children.resize(maxChildrenVisited);
    return children;
}

std::optional<QRectF> elementFrame(AXElementReader& reader, const AXElementRef& element)
{
    const auto position = reader.attribute(element, AXAttribute::position, AXAttributeKind::point);
    if (!position || !std::holds_alternative<AXPoint>(*position))
        return std::nullopt;
    const auto size = reader.attribute(element, AXAttribute::size, AXAttributeKind::size);
    if (!size || !std::holds_alternative<AXSize>(*size))
        return std::nullopt;
    const AXPoint p = std::get<AXPoint>(*position);
    const AXSize s = std::get<AXSize>(*size);
    return QRectF(p.x, p.y, s.width, s.height);
}

std::optional<AXElementRef> widestScrollArea(AXElementReader& reader, const AXElementRef& element)
{
    QList<AXElementRef> areas;
    collectScrollAreas(reader, element, 40, areas);
    std::optional<AXElementRef> best;
    double bestWidth = -1;
    for (const AXElementRef& area : areas) {
        const auto frame = elementFrame(reader, area);
        if (!frame)
            continue;
        const double width = frame->normalized().width();
        if (width > bestWidth) {
            bestWidth = width;
            best = area;
        }
    }
    return best;
}

std::optional<AXElementRef> findDescendantByIdentifier(AXElementReader& reader, const AXElementRef& element,
                                                       const QString& wanted, int depth)
{
    return findDescendant(reader, element, AXAttribute::identifier, wanted, depth);
}

std::optional<AXElementRef> findDescendantByDescription(AXElementReader& reader, const AXElementRef& element,
                                                        const QString& wanted, int depth)
{
    return findDescendant(reader, element, AXAttribute::description, wanted, depth);
}

bool isWhitespaceOrNewline(char32_t scalar)
{
    return QChar::isSpace(scalar) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

bool isAlphanumeric(char32_t scalar)
{
    return QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar);
}

bool containsCharacterOutside(QStringView text, const CharacterSet& set)
{
    for (const char32_t scalar : text.toUcs4()) {
        if (!set(scalar))
            return true;
    }
    return false;
}

} // namespace OverlayHighlightKit
