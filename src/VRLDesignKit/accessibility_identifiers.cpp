#include "VRLDesignKit/accessibility_identifiers.h"

#include <QQuickItem>

namespace VRLDesignKit {

bool uiTestsRunning(const QProcessEnvironment& environment)
{
    return environment.contains(QString::fromLatin1(uiTestsVariable));
}

bool hiddenFromAccessibility(AccessibilityVisibility visibility, bool testsRunning)
{
    switch (visibility) {
    case AccessibilityVisibility::always:
        return false;
    case AccessibilityVisibility::onlyDuringUITests:
        return !testsRunning;
    case AccessibilityVisibility::never:
        return true;
    }
    return false;
}

QString branchPath(const std::optional<QString>& parentBranch, const QString& branch)
{
    if (parentBranch)
        return *parentBranch + QLatin1Char('.') + branch;
    return branch;
}

std::optional<QString> leafIdentifier(const std::optional<QString>& branch, const QString& leaf)
{
    if (!branch)
        return std::nullopt;
    return *branch + QLatin1Char('.') + leaf;
}

AccessibilityAttached::AccessibilityAttached(QObject* parent)
    : QObject(parent)
    , m_item(qobject_cast<QQuickItem*>(parent))
{
    if (m_item)
        connect(m_item, &QQuickItem::parentChanged, this, &AccessibilityAttached::update);
}

AccessibilityAttached* AccessibilityAttached::qmlAttachedProperties(QObject* object)
{
    return new AccessibilityAttached(object);
}

void AccessibilityAttached::setBranch(const QString& branch)
{
    m_branch = branch;
    update();
}

void AccessibilityAttached::setLeaf(const QString& leaf)
{
    m_leaf = leaf;
    update();
}

void AccessibilityAttached::setVisibility(Visibility visibility)
{
    m_visibility = visibility;
    Q_EMIT changed();
}

bool AccessibilityAttached::hidden() const
{
    return hiddenFromAccessibility(static_cast<AccessibilityVisibility>(m_visibility), uiTestsRunning());
}

std::optional<QString> AccessibilityAttached::inheritedBranch(const QQuickItem* item)
{
    // Walk up to the nearest item that opened a branch or is a leaf; the chain is short.
    std::optional<QString> above;
    for (const QQuickItem* current = item; current; current = current->parentItem()) {
        auto* attached = qobject_cast<AccessibilityAttached*>(
            qmlAttachedPropertiesObject<AccessibilityAttached>(current, false));
        if (!attached)
            continue;
        if (attached->m_leaf)
            return std::nullopt;
        if (attached->m_branch)
            return branchPath(inheritedBranch(current->parentItem()), *attached->m_branch);
    }
    return above;
}

QString AccessibilityAttached::identifier() const
{
    if (!m_leaf || !m_item)
        return {};
    return leafIdentifier(inheritedBranch(m_item->parentItem()), *m_leaf).value_or(QString());
}

void AccessibilityAttached::update()
{
    // Ancestors may get their branch after this item is made: settle once the tree is built,
    // and tell the leaves below when a branch changes.
    QMetaObject::invokeMethod(this, &AccessibilityAttached::apply, Qt::QueuedConnection);
}

void AccessibilityAttached::apply()
{
    const QString id = identifier();
    if (m_item && !id.isEmpty())
        m_item->setObjectName(id);
    Q_EMIT changed();
    if (m_item && m_branch) {
        const QList<QQuickItem*> below = m_item->findChildren<QQuickItem*>();
        for (QQuickItem* child : below) {
            if (auto* attached = qobject_cast<AccessibilityAttached*>(
                    qmlAttachedPropertiesObject<AccessibilityAttached>(child, false));
                attached && attached->m_leaf) {
                attached->applyLeaf();
            }
        }
    }
}

void AccessibilityAttached::applyLeaf()
{
    const QString id = identifier();
    if (m_item && !id.isEmpty())
        m_item->setObjectName(id);
    Q_EMIT changed();
}

} // namespace VRLDesignKit
