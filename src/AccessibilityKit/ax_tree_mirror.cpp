#include "AccessibilityKit/ax_tree_mirror.h"

#include "AccessibilityKit/ax_element_core.h"
#include "AccessibilityKit/ax_focus_reader.h"

namespace AccessibilityKit {
namespace {

const QString secureTextField = QStringLiteral("AXSecureTextField");

template<typename T>
std::optional<T> read(const AXValueStorage& values, QLatin1String attribute)
{
    const auto it = values.constFind(QString(attribute));
    if (it == values.constEnd())
        return std::nullopt;
    if (const T* payload = std::get_if<T>(&*it))
        return *payload;
    return std::nullopt;
}

template<typename T>
std::optional<T> readOr(const AXValueStorage& values, QLatin1String attribute, const std::optional<T>& fallback)
{
    if (const std::optional<T> value = read<T>(values, attribute))
        return value;
    return fallback;
}

} // namespace

bool AXMirroredNode::isProtected(bool secureInputActive, const std::optional<QString>& role,
                                 const std::optional<QString>& subrole, const std::optional<QString>& identifier,
                                 const std::optional<QString>& placeholder)
{
    return secureInputActive || !role || *role == secureTextField || subrole == secureTextField
        || SystemAXFocusReader::looksLikeSecret(identifier) || SystemAXFocusReader::looksLikeSecret(placeholder);
}

AXMirroredNode::AXMirroredNode(AXElementRef element, qint64 depth, const AXValueStorage& values, bool secureInputActive)
    : element(std::move(element))
    , depth(depth)
    , role(read<QString>(values, AXAttribute::role))
    , subrole(read<QString>(values, AXAttribute::subrole))
    , identifier(read<QString>(values, AXAttribute::identifier))
    , placeholder(read<QString>(values, AXAttribute::placeholderValue))
    , isEditable(read<bool>(values, AXAttribute::isEditable))
    , selectedRange(read<AXRange>(values, AXAttribute::selectedTextRange))
    , position(read<AXPoint>(values, AXAttribute::position))
    , size(read<AXSize>(values, AXAttribute::size))
{
    if (!isProtected(secureInputActive, role, subrole, identifier, placeholder)) {
        text = read<QString>(values, AXAttribute::value);
        characterCount = read<qint64>(values, AXAttribute::numberOfCharacters);
    }
}

AXMirroredNode AXMirroredNode::merging(const AXValueStorage& values, AXInterest interest, bool secureInputActive) const
{
    AXMirroredNode merged = *this;
    merged.identifier = readOr(values, AXAttribute::identifier, identifier);
    merged.placeholder = readOr(values, AXAttribute::placeholderValue, placeholder);
    const bool protectedNow = isProtected(secureInputActive, readOr(values, AXAttribute::role, role),
                                          readOr(values, AXAttribute::subrole, subrole), merged.identifier,
                                          merged.placeholder);
    if (interest.contains(AXInterest::value)) {
        merged.text = read<QString>(values, AXAttribute::value);
        merged.characterCount = read<qint64>(values, AXAttribute::numberOfCharacters);
    }
    if (interest.contains(AXInterest::role)) {
        merged.role = read<QString>(values, AXAttribute::role);
        merged.subrole = read<QString>(values, AXAttribute::subrole);
        merged.isEditable = read<bool>(values, AXAttribute::isEditable);
    }
    if (protectedNow) {
        merged.text.reset();
        merged.characterCount.reset();
    }
    if (interest.contains(AXInterest::selection))
        merged.selectedRange = read<AXRange>(values, AXAttribute::selectedTextRange);
    if (interest.contains(AXInterest::geometry)) {
        merged.position = read<AXPoint>(values, AXAttribute::position);
        merged.size = read<AXSize>(values, AXAttribute::size);
    }
    return merged;
}

AXMirroredNode AXMirroredNode::redacted(bool secureInputActive) const
{
    AXMirroredNode copy = *this;
    if (isProtected(secureInputActive, role, subrole, identifier, placeholder)) {
        copy.text.reset();
        copy.characterCount.reset();
    }
    return copy;
}

bool AXMirroredNode::isEquivalent(const AXMirroredNode& other) const
{
    AXMirroredNode sameGeneration = other;
    sameGeneration.element.generation = element.generation;
    return *this == sameGeneration;
}

QList<AXMirroredNode> AXTreeMirror::nodes() const
{
    QList<AXMirroredNode> all{root};
    all.append(children);
    return all;
}

AXTrackedWriteInputs::AXTrackedWriteInputs(AXElementRef element, const AXValueStorage& values)
    : element(std::move(element))
    , text(read<QString>(values, AXAttribute::value))
    , selectedRange(read<AXRange>(values, AXAttribute::selectedTextRange))
    , characterCount(read<qint64>(values, AXAttribute::numberOfCharacters))
{
}

QList<AXAttributeRequest> AXTrackedWriteInputs::writeInputRequests()
{
    return {{QString(AXAttribute::value), AXAttributeKind::string},
            {QString(AXAttribute::selectedTextRange), AXAttributeKind::range},
            {QString(AXAttribute::numberOfCharacters), AXAttributeKind::integer}};
}

QCoro::Task<AXResult<AXAttributeValues>> readElementValues(AXElementCore& core, QList<AXAttributeRequest> requests,
                                                           AXElementRef element)
{
    const qsizetype requested = requests.size();
    AXResult<AXAttributeValues> values = co_await core.values(std::move(requests), std::move(element));
    if (const AXAttributeValues* read = std::get_if<AXAttributeValues>(&values)) {
        const bool gone = requested > 0 && read->storage.isEmpty() && read->failures.size() == requested
            && std::all_of(read->failures.cbegin(), read->failures.cend(), [](const AXFailure& failure) {
                              return failure.kind() == AXFailure::Kind::invalidElement
                                  || failure.kind() == AXFailure::Kind::staleReference;
                          });
        if (gone)
            co_return AXFailure(AXFailure::Kind::invalidElement);
    }
    co_return values;
}

QCoro::Task<AXResult<AXMirroredNode>> AXTreeWalker::readNode(AXMirroredNode node, AXInterest interest,
                                                             bool secureInputActive) const
{
    const QList<AXAttributeRequest> requests = interest.attributeRequests();
    if (requests.isEmpty())
        co_return node.redacted(secureInputActive);
    const AXResult<AXAttributeValues> values = co_await readElementValues(*core, requests, node.element);
    if (const AXFailure* failure = std::get_if<AXFailure>(&values))
        co_return *failure;
    co_return node.merging(std::get<AXAttributeValues>(values).storage, interest, secureInputActive);
}

QCoro::Task<QList<AXMirroredNode>> AXTreeWalker::readChildren(AXElementRef parent, QList<AXAttributeRequest> requests,
                                                              bool secureInputActive) const
{
    QList<AXMirroredNode> nodes;
    const AXResult<QList<AXElementRef>> children = co_await core->children(parent);
    if (std::holds_alternative<AXFailure>(children) || childLimit <= 0)
        co_return nodes;
    const QList<AXElementRef> first = std::get<QList<AXElementRef>>(children).mid(0, childLimit);
    for (const AXElementRef& child : first) {
        // Without requests the core still answers whether we are trusted, and reads nothing.
        const AXResult<AXAttributeValues> values = co_await readElementValues(*core, requests, child);
        if (const AXAttributeValues* childValues = std::get_if<AXAttributeValues>(&values))
            nodes.append(AXMirroredNode(child, 1, childValues->storage, secureInputActive));
    }
    co_return nodes;
}

} // namespace AccessibilityKit
