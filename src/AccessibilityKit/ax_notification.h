// How the observation side talks about notifications: the kinds we follow, where each is
// registered, which AT-SPI events produce it, the event handed to subscribers and the
// identities of observed elements and subscriptions. Element identity is the bus's (bus name
// and object path), never the reference's process id or generation.
#pragma once

#include "Platform/Accessibility/accessibility_bus.h"

#include <QHash>
#include <QLatin1String>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QStringView>
#include <QUuid>

#include <array>
#include <optional>

namespace AccessibilityKit {

class AXNotificationKind
{
public:
    enum Case : quint8 {
        focusedUIElementChanged,
        focusedWindowChanged,
        applicationActivated,
        applicationDeactivated,
        valueChanged,
        selectedTextChanged,
        autocorrectionOccurred,
        uiElementDestroyed,
        layoutChanged,
        windowMoved,
        windowResized,
        mainWindowChanged,
    };
    static constexpr int caseCount = 12;

    // Where a kind is registered: on the application element, or on a focused or subscribed one.
    enum class ObservationTarget { application, focusedElement };

    constexpr AXNotificationKind(Case value) : m_case(value) {} // NOLINT(google-explicit-constructor)

    constexpr Case value() const { return m_case; }
    constexpr bool operator==(const AXNotificationKind&) const = default;

    // The case name ("uiElementDestroyed").
    QString rawValue() const;
    // The name the notification is posted and registered under ("AXUIElementDestroyed").
    QString notificationName() const;
    ObservationTarget observationTarget() const;

    // Exact and case-sensitive; the first kind in case order whose name matches.
    static std::optional<AXNotificationKind> fromRawValue(QStringView text);
    static std::optional<AXNotificationKind> fromNotificationName(QStringView name);

    static constexpr std::array<AXNotificationKind, caseCount> allCases()
    {
        return {
            focusedUIElementChanged, focusedWindowChanged,   applicationActivated, applicationDeactivated, valueChanged,
            selectedTextChanged,     autocorrectionOccurred, uiElementDestroyed,   layoutChanged,          windowMoved,
            windowResized,           mainWindowChanged};
    }
    // Registered on the application element of every observed application.
    static QSet<AXNotificationKind> applicationKinds();
    // Registered on every focused or subscribed element.
    static QSet<AXNotificationKind> focusedElementKinds();

    // The AT-SPI events ("class:major:detail") that produce this kind; a trailing ":*" stands
    // for every detail. Empty for a kind the bus never reports.
    QList<QLatin1String> atspiEventSources() const;
    // Whether a received AT-SPI event name is one of this kind's sources.
    bool isProducedBy(QStringView atspiEvent) const;
    // The kinds one received AT-SPI event stands for, in case order (window:activate is both
    // an activation and a change of focused and main window).
    static QList<AXNotificationKind> kindsProducedBy(QStringView atspiEvent);
    // The names to ask the registry for so that every kind in `kinds` arrives: the sources
    // without their ":*" (the registry matches a shorter name against every detail), sorted.
    static QStringList atspiRegistrationNames(const QSet<AXNotificationKind>& kinds);

private:
    Case m_case;
};

// The hash of the case name.
size_t qHash(AXNotificationKind kind, size_t seed = 0);

// The element that posted a notification.
struct AXEmitterIdentity
{
    qint32 pid = 0;
    Platform::Accessibility::ElementHandle element;

    bool operator==(const AXEmitterIdentity&) const = default;
};

size_t qHash(const AXEmitterIdentity& emitter, size_t seed = 0);

// One notification as the observation center hands it on.
struct AXObservedEvent
{
    AXNotificationKind kind = AXNotificationKind::valueChanged;
    qint32 pid = 0;
    // Somebody other than this program made the change.
    bool isExternalWrite = false;
    std::optional<AXEmitterIdentity> emitter;

    bool operator==(const AXObservedEvent&) const = default;
};

// One observed element, by the bus's identity of it.
struct AXObservedElementKey
{
    Platform::Accessibility::ElementHandle element;

    bool operator==(const AXObservedElementKey&) const = default;
};

size_t qHash(const AXObservedElementKey& key, size_t seed = 0);

// A client's hold on one element's notifications.
struct AXElementSubscriptionToken
{
    QUuid id;
    qint32 pid = 0;
    AXObservedElementKey key;

    bool operator==(const AXElementSubscriptionToken&) const = default;
};

size_t qHash(const AXElementSubscriptionToken& token, size_t seed = 0);

} // namespace AccessibilityKit
