#include "AccessibilityKit/ax_notification.h"

#include <algorithm>

namespace AccessibilityKit {
namespace {

using Kind = AXNotificationKind;
using Target = AXNotificationKind::ObservationTarget;

struct KindRow
{
    QLatin1String rawValue;
    QLatin1String notificationName;
    Target target;
};

// In case order.
constexpr std::array<KindRow, Kind::caseCount> kindTable{{
    {QLatin1String("focusedUIElementChanged"), QLatin1String("AXFocusedUIElementChanged"), Target::application},
    {QLatin1String("focusedWindowChanged"), QLatin1String("AXFocusedWindowChanged"), Target::application},
    {QLatin1String("applicationActivated"), QLatin1String("AXApplicationActivated"), Target::application},
    {QLatin1String("applicationDeactivated"), QLatin1String("AXApplicationDeactivated"), Target::application},
    {QLatin1String("valueChanged"), QLatin1String("AXValueChanged"), Target::focusedElement},
    {QLatin1String("selectedTextChanged"), QLatin1String("AXSelectedTextChanged"), Target::focusedElement},
    {QLatin1String("autocorrectionOccurred"), QLatin1String("AXAutocorrectionOccurred"), Target::focusedElement},
    {QLatin1String("uiElementDestroyed"), QLatin1String("AXUIElementDestroyed"), Target::focusedElement},
    {QLatin1String("layoutChanged"), QLatin1String("AXLayoutChanged"), Target::application},
    {QLatin1String("windowMoved"), QLatin1String("AXWindowMoved"), Target::application},
    {QLatin1String("windowResized"), QLatin1String("AXWindowResized"), Target::application},
    {QLatin1String("mainWindowChanged"), QLatin1String("AXMainWindowChanged"), Target::application},
}};

const KindRow& row(Kind kind)
{
    return kindTable[std::size_t(kind.value())];
}

constexpr QLatin1String anyDetail(":*");

// Every AT-SPI event that produces a kind, in one place. Activating a window makes it the
// focused and the main window of its application, so window:activate stands for all three.
// Nothing on the bus reports an autocorrection.
QList<QLatin1String> sourcesOf(Kind kind)
{
    switch (kind.value()) {
    case Kind::focusedUIElementChanged:
        return {QLatin1String("object:state-changed:focused")};
    case Kind::focusedWindowChanged:
    case Kind::applicationActivated:
    case Kind::mainWindowChanged:
        return {QLatin1String("window:activate")};
    case Kind::applicationDeactivated:
        return {QLatin1String("window:deactivate")};
    case Kind::valueChanged:
        return {QLatin1String("object:text-changed:*")};
    case Kind::selectedTextChanged:
        return {QLatin1String("object:text-selection-changed"), QLatin1String("object:text-caret-moved")};
    case Kind::autocorrectionOccurred:
        return {};
    case Kind::uiElementDestroyed:
        return {QLatin1String("object:state-changed:defunct")};
    case Kind::layoutChanged:
        return {QLatin1String("object:children-changed")};
    case Kind::windowMoved:
    case Kind::windowResized:
        return {QLatin1String("object:bounds-changed")};
    }
    return {};
}

// A source ending in ":*" matches its prefix followed by any detail; any other source matches
// itself, or itself followed by a detail the toolkit added (children-changed:add).
bool sourceMatches(QLatin1String source, QStringView event)
{
    if (source.endsWith(anyDetail)) {
        const QLatin1String prefix = source.chopped(1);
        return event.size() > prefix.size() && event.startsWith(prefix);
    }
    if (event == source)
        return true;
    return event.size() > source.size() && event.startsWith(source) && event[source.size()] == QLatin1Char(':');
}

} // namespace

QString AXNotificationKind::rawValue() const
{
    return row(*this).rawValue;
}

QString AXNotificationKind::notificationName() const
{
    return row(*this).notificationName;
}

AXNotificationKind::ObservationTarget AXNotificationKind::observationTarget() const
{
    return row(*this).target;
}

std::optional<AXNotificationKind> AXNotificationKind::fromRawValue(QStringView text)
{
    for (const AXNotificationKind kind : allCases()) {
        if (text == row(kind).rawValue)
            return kind;
    }
    return std::nullopt;
}

std::optional<AXNotificationKind> AXNotificationKind::fromNotificationName(QStringView name)
{
    for (const AXNotificationKind kind : allCases()) {
        if (name == row(kind).notificationName)
            return kind;
    }
    return std::nullopt;
}

QSet<AXNotificationKind> AXNotificationKind::applicationKinds()
{
    return {focusedUIElementChanged, focusedWindowChanged, applicationActivated, applicationDeactivated};
}

QSet<AXNotificationKind> AXNotificationKind::focusedElementKinds()
{
    return {valueChanged, selectedTextChanged, autocorrectionOccurred, uiElementDestroyed};
}

QList<QLatin1String> AXNotificationKind::atspiEventSources() const
{
    return sourcesOf(*this);
}

bool AXNotificationKind::isProducedBy(QStringView atspiEvent) const
{
    const QList<QLatin1String> sources = sourcesOf(*this);
    return std::any_of(sources.begin(), sources.end(),
                       [atspiEvent](QLatin1String source) { return sourceMatches(source, atspiEvent); });
}

QList<AXNotificationKind> AXNotificationKind::kindsProducedBy(QStringView atspiEvent)
{
    QList<AXNotificationKind> kinds;
    for (const AXNotificationKind kind : allCases()) {
        if (kind.isProducedBy(atspiEvent))
            kinds.append(kind);
    }
    return kinds;
}

QStringList AXNotificationKind::atspiRegistrationNames(const QSet<AXNotificationKind>& kinds)
{
    QStringList names;
    for (const AXNotificationKind kind : kinds) {
        for (const QLatin1String source : sourcesOf(kind)) {
            const QString name = source.endsWith(anyDetail) ? QString(source.chopped(anyDetail.size()))
                                                            : QString(source);
            if (!names.contains(name))
                names.append(name);
        }
    }
    names.sort();
    return names;
}

size_t qHash(AXNotificationKind kind, size_t seed)
{
    return qHash(row(kind).rawValue, seed);
}

size_t qHash(const AXEmitterIdentity& emitter, size_t seed)
{
    return qHashMulti(seed, emitter.pid, emitter.element);
}

size_t qHash(const AXObservedElementKey& key, size_t seed)
{
    return qHash(key.element, seed);
}

size_t qHash(const AXElementSubscriptionToken& token, size_t seed)
{
    return qHashMulti(seed, token.id, token.pid, token.key.element);
}

} // namespace AccessibilityKit
