#include "AccessibilityKit/ax_interest_registry.h"

#include "Foundation/container.h"

namespace AccessibilityKit {

std::pair<bool, AXInterest> AXInterest::insert(AXInterest member)
{
    const bool added = !contains(member);
    *this |= member;
    return {added, member};
}

std::optional<AXInterest> AXInterest::remove(AXInterest member)
{
    const AXInterest present = *this & member;
    *this -= member;
    if (present.isEmpty())
        return std::nullopt;
    return present;
}

QList<AXAttributeRequest> AXInterest::identificationRequests()
{
    return {{QString(AXAttribute::role), AXAttributeKind::string},
            {QString(AXAttribute::subrole), AXAttributeKind::string}};
}

QList<AXAttributeRequest> AXInterest::attributeRequests() const
{
    QList<AXAttributeRequest> requests;
    if (contains(role)) {
        requests.append({QString(AXAttribute::role), AXAttributeKind::string});
        requests.append({QString(AXAttribute::subrole), AXAttributeKind::string});
        requests.append({QString(AXAttribute::isEditable), AXAttributeKind::boolean});
    }
    if (contains(selection))
        requests.append({QString(AXAttribute::selectedTextRange), AXAttributeKind::range});
    if (contains(value)) {
        requests.append({QString(AXAttribute::value), AXAttributeKind::string});
        requests.append({QString(AXAttribute::numberOfCharacters), AXAttributeKind::integer});
    }
    if (contains(geometry)) {
        requests.append({QString(AXAttribute::position), AXAttributeKind::point});
        requests.append({QString(AXAttribute::size), AXAttributeKind::size});
    }
    if (contains(value)) {
        const QList<AXAttributeRequest> identification = identificationRequests();
        for (const AXAttributeRequest& request : identification) {
            const bool present = std::any_of(requests.cbegin(), requests.cend(), [&](const AXAttributeRequest& r) {
                return r.attribute == request.attribute;
            });
            if (!present)
                requests.append(request);
        }
    }
    return requests;
}

AXInterest AXInterest::dirtied(AXNotificationKind kind)
{
    switch (kind.value()) {
    case AXNotificationKind::valueChanged:
    case AXNotificationKind::autocorrectionOccurred:
        return value;
    case AXNotificationKind::selectedTextChanged:
        return selection;
    case AXNotificationKind::layoutChanged:
        return geometry | children;
    case AXNotificationKind::windowMoved:
    case AXNotificationKind::windowResized:
    case AXNotificationKind::mainWindowChanged:
        return geometry;
    case AXNotificationKind::focusedUIElementChanged:
    case AXNotificationKind::focusedWindowChanged:
    case AXNotificationKind::applicationActivated:
    case AXNotificationKind::applicationDeactivated:
    case AXNotificationKind::uiElementDestroyed:
        break;
    }
    return {};
}

AXInterestToken AXInterestRegistry::registerInterest(AXInterest interest)
{
    const AXInterestToken token{QUuid::createUuid()};
    m_declarations.insert(token, interest);
    recomputeUnion();
    return token;
}

void AXInterestRegistry::release(const AXInterestToken& token)
{
    if (m_declarations.remove(token) > 0)
        recomputeUnion();
}

void AXInterestRegistry::clear()
{
    m_declarations.clear();
    recomputeUnion();
}

void AXInterestRegistry::recomputeUnion()
{
    Q_ASSERT(fdn::isMainThread());
    AXInterest merged;
    for (const AXInterest interest : std::as_const(m_declarations))
        merged |= interest;
    m_cachedUnion = merged;
}

} // namespace AccessibilityKit
