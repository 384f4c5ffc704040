// An accessibility tree held in memory, read through the same interface as the lanes: nodes with
// attributes, children, failing names and a "AXBoundsForRange" answer per node.
#pragma once

#include "OverlayHighlightKit/ax_element_helpers.h"

#include <QHash>
#include <QSet>

#include <atomic>
#include <functional>
#include <map>

namespace OverlayHighlightKit::testing {

using AccessibilityKit::AXAttributeValue;

class FixtureTree final : public AXElementReader
{
public:
    using BoundsForRange = std::function<std::optional<AccessibilityKit::AXRect>(AccessibilityKit::AXRange)>;

    explicit FixtureTree(qint32 pid = 4242) : m_pid(pid) {}

    AXElementRef add(std::optional<AXElementRef> parent = std::nullopt,
                     QHash<QString, AXAttributeValue> attributes = {})
    {
        const AXElementRef element{{QStringLiteral(":1.42"), QStringLiteral("/node/%1").arg(m_nodes.size())}, m_pid, 1};
        m_nodes[element.element.path] = Node{std::move(attributes), {}, {}, {}};
        if (parent)
            m_nodes[parent->element.path].children.append(element);
        return element;
    }
    void set(const AXElementRef& element, const QString& name, AXAttributeValue value)
    {
        m_nodes[element.element.path].attributes.insert(name, std::move(value));
    }
    void setElement(const AXElementRef& element, const QString& name, const AXElementRef& target)
    {
        m_nodes[element.element.path].elements.insert(name, target);
    }
    void setFrame(const AXElementRef& element, QRectF frame)
    {
        set(element, QStringLiteral("AXPosition"), AccessibilityKit::AXPoint{frame.x(), frame.y()});
        set(element, QStringLiteral("AXSize"), AccessibilityKit::AXSize{frame.width(), frame.height()});
    }
    void remove(const AXElementRef& element, const QString& name)
    {
        m_nodes[element.element.path].attributes.remove(name);
    }
    void setBoundsForRange(const AXElementRef& element, BoundsForRange answer)
    {
        m_nodes[element.element.path].bounds = std::move(answer);
    }
    void setApplication(const AXElementRef& application) { m_application = application; }
    int reads() const { return m_reads.load(); }

    std::optional<AXAttributeValue> attribute(const AXElementRef& element, const QString& name,
                                              AccessibilityKit::AXAttributeKind) override
    {
        ++m_reads;
        const auto node = m_nodes.find(element.element.path);
        if (node == m_nodes.end())
            return std::nullopt;
        const auto& attributes = node->second.attributes;
        // A text's length answers for itself unless a test sets it.
        if (name == QLatin1String("AXNumberOfCharacters") && !attributes.contains(name)) {
            const auto value = attributes.constFind(QStringLiteral("AXValue"));
            if (value == attributes.constEnd() || !std::holds_alternative<QString>(*value))
                return std::nullopt;
            return AXAttributeValue(qint64(std::get<QString>(*value).size()));
        }
        if (!attributes.contains(name))
            return std::nullopt;
        return attributes.value(name);
    }
    std::optional<AXElementRef> elementAttribute(const AXElementRef& element, const QString& name) override
    {
        ++m_reads;
        const auto node = m_nodes.find(element.element.path);
        if (node == m_nodes.end() || !node->second.elements.contains(name))
            return std::nullopt;
        return node->second.elements.value(name);
    }
    QList<AXElementRef> children(const AXElementRef& element) override
    {
        ++m_reads;
        const auto node = m_nodes.find(element.element.path);
        return node == m_nodes.end() ? QList<AXElementRef>{} : node->second.children;
    }
    std::optional<AXAttributeValue> parameterized(const AXElementRef& element, const QString& name,
                                                  const AccessibilityKit::AXParameterValue& parameter,
                                                  AccessibilityKit::AXAttributeKind) override
    {
        ++m_reads;
        const auto node = m_nodes.find(element.element.path);
        const auto* range = std::get_if<AccessibilityKit::AXRange>(&parameter);
        if (node == m_nodes.end() || name != QLatin1String("AXBoundsForRange") || !range || !node->second.bounds)
            return std::nullopt;
        if (const auto rect = node->second.bounds(*range))
            return AXAttributeValue(*rect);
        return std::nullopt;
    }
    std::optional<AXElementRef> applicationElement(qint32 pid) override
    {
        if (m_application && pid == m_pid)
            return m_application;
        return std::nullopt;
    }

private:
    struct Node
    {
        QHash<QString, AXAttributeValue> attributes;
        QHash<QString, AXElementRef> elements;
        QList<AXElementRef> children;
        BoundsForRange bounds;
    };
    qint32 m_pid;
    std::map<QString, Node> m_nodes;
    std::optional<AXElementRef> m_application;
    std::atomic<int> m_reads{0};
};

} // namespace OverlayHighlightKit::testing
