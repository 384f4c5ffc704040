// Application families and their fixed profiles: how the program reads, writes to, verifies and
// wakes each kind of application. An application is named by its desktop application id (the
// desktop-file id such as org.gnome.Epiphany or firefox, a Flatpak id such as
// org.mozilla.firefox, or its WM_CLASS when it has neither); "bundle identifier" below means
// such an id. Everything here is a constant table and may be used from any thread.
#pragma once

#include "Foundation/clock.h"

#include <QList>
#include <QSet>
#include <QStringList>
#include <QString>

#include <array>
#include <optional>

namespace AccessibilityKit {

enum class AXAppFamily { nativeAppKit, safariWebKit, chromiumBrowser, firefox, electron, office, terminal, unknown };

enum class AXNewlinePastePolicy { flatten, stripTrailing, preserve };

// The ways the text writer may read a field back to verify a write.
enum class AXVerificationReadTier { locationAnchoredValue, selectedTextAdjacency, textMarker, containment };

enum class AXWakePolicy { never, onDemand, onActivationAndDemand };

// Why a wake is considered: the application was just activated, or a part of the program asks
// for its tree.
enum class AXWakeContext { appActivation, demand };

// All cases in declaration order, for raw-value lookups.
template<typename E>
struct AXAllCases;
template<>
struct AXAllCases<AXAppFamily>
{
    static constexpr std::array values{
        AXAppFamily::nativeAppKit, AXAppFamily::safariWebKit, AXAppFamily::chromiumBrowser, AXAppFamily::firefox,
        AXAppFamily::electron,     AXAppFamily::office,       AXAppFamily::terminal,        AXAppFamily::unknown};
};
template<>
struct AXAllCases<AXVerificationReadTier>
{
    static constexpr std::array values{AXVerificationReadTier::locationAnchoredValue,
                                       AXVerificationReadTier::selectedTextAdjacency,
                                       AXVerificationReadTier::textMarker, AXVerificationReadTier::containment};
};
template<>
struct AXAllCases<AXWakePolicy>
{
    static constexpr std::array values{AXWakePolicy::never, AXWakePolicy::onDemand,
                                       AXWakePolicy::onActivationAndDemand};
};
template<>
struct AXAllCases<AXWakeContext>
{
    static constexpr std::array values{AXWakeContext::appActivation, AXWakeContext::demand};
};

QString rawValue(AXAppFamily family);
QString rawValue(AXVerificationReadTier tier);
QString rawValue(AXWakePolicy policy);
QString rawValue(AXWakeContext context);

// The case whose raw value equals `raw` exactly.
template<typename E>
std::optional<E> fromRawValue(const QString& raw)
{
    for (const E value : AXAllCases<E>::values) {
        if (rawValue(value) == raw)
            return value;
    }
    return std::nullopt;
}

// KDE's text editors: told of any accessibility listener, their toolkit (Qt 5) holds every key
// for the registry and hands the editor a copy later, and their keyboard selections then never
// reach PRIMARY.
bool losesPrimaryWhileObserved(const QString& bundleIdentifier);

bool isTerminal(AXAppFamily family);
bool isBrowser(AXAppFamily family);
bool isWebBased(AXAppFamily family);
AXNewlinePastePolicy newlinePastePolicy(AXAppFamily family);

bool allows(AXWakePolicy policy, AXWakeContext context);
bool wakes(AXWakePolicy policy);

struct AXVerificationPolicy
{
    fdn::Duration window{};
    bool requiresEditableFocus = false;
    bool isEventDriven = false;
    QList<AXVerificationReadTier> readTiers;
    std::optional<fdn::Duration> extendedReverifyWindow;

    static constexpr fdn::Duration minimumBudget = std::chrono::milliseconds(750);
    // The window, the extended window and `extra` together, never below minimumBudget.
    fdn::Duration verificationBudget(fdn::Duration extra) const;
    bool operator==(const AXVerificationPolicy&) const = default;
};

struct AXAppProfile
{
    AXAppFamily family = AXAppFamily::unknown;
    QString telemetryLabel;
    AXVerificationPolicy verification;
    AXWakePolicy wake = AXWakePolicy::never;

    bool wakes() const { return AccessibilityKit::wakes(wake); }
    bool isTerminal() const { return AccessibilityKit::isTerminal(family); }
    AXNewlinePastePolicy newlinePastePolicy() const { return AccessibilityKit::newlinePastePolicy(family); }
    bool operator==(const AXAppProfile&) const = default;
};

namespace AXAppFamilyRegistry {
// No id: unknown. An id neither the table nor a prefix rule knows: nativeAppKit. Case does not
// count, and a reverse-DNS id also matches by its last part ("org.kde.konsole").
AXAppFamily family(const std::optional<QString>& bundleId);
// The same for an application known by its id and its window's WM_CLASS parts (instance and
// class): the first of them the tables know decides.
AXAppFamily family(const std::optional<QString>& bundleId, const QStringList& windowClassNames);
QSet<QString> bundleIdentifiers(AXAppFamily family);
QSet<QString> prefixes(AXAppFamily family);
} // namespace AXAppFamilyRegistry

namespace AXAppProfileRegistry {
AXAppProfile profile(AXAppFamily family);
// Applications known for their own accessibility support keep the native profile under the
// telemetry label "nativeAX".
AXAppProfile profile(const std::optional<QString>& bundleId);
bool shouldWake(const std::optional<QString>& bundleId, AXWakeContext context);
} // namespace AXAppProfileRegistry

} // namespace AccessibilityKit
