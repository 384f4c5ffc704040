#include "AccessibilityKit/ax_app_family.h"

#include <QHash>

#include <utility>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Tier = AXVerificationReadTier;

struct Group
{
    AXAppFamily family;
    QStringList ids;
};

// Desktop-file, Flatpak and WM_CLASS ids of the same applications, per family. No id stands in
// two groups.
const QList<Group>& groups()
{
    static const QList<Group> table = {
        {AXAppFamily::safariWebKit, {"org.gnome.Epiphany", "org.gnome.Epiphany.Devel", "epiphany"}},
        {AXAppFamily::chromiumBrowser,
         {"brave-browser", "com.brave.Browser", "microsoft-edge", "microsoft-edge-beta", "microsoft-edge-dev",
          "com.microsoft.Edge", "opera", "com.opera.Opera", "vivaldi-stable", "com.vivaldi.Vivaldi", "chromium",
          "chromium-browser", "org.chromium.Chromium"}},
        {AXAppFamily::firefox,
         {"firefox", "firefox-esr", "firefox-developer-edition", "firefox-nightly", "firefox_firefox", "thunderbird"}},
        {AXAppFamily::electron,
         {"slack", "com.slack.Slack", "code", "code-insiders", "code-oss", "com.visualstudio.code", "discord",
          "com.discordapp.Discord", "obsidian", "md.obsidian.Obsidian", "teams", "teams-for-linux", "windsurf"}},
        {AXAppFamily::office,
         {"libreoffice-writer", "libreoffice-calc", "libreoffice-impress", "libreoffice-draw", "libreoffice-math",
          "libreoffice-base", "libreoffice-startcenter", "org.libreoffice.LibreOffice",
          "org.libreoffice.LibreOffice.writer", "org.libreoffice.LibreOffice.calc",
          "org.libreoffice.LibreOffice.impress", "org.libreoffice.LibreOffice.draw", "org.libreoffice.LibreOffice.math",
          "org.libreoffice.LibreOffice.base"}},
        {AXAppFamily::terminal,
         {"org.gnome.Terminal", "org.gnome.Console", "org.gnome.Ptyxis", "org.kde.konsole", "xfce4-terminal",
          "com.gexperts.Tilix", "dev.warp.Warp", "com.mitchellh.ghostty", "Alacritty", "org.alacritty.Alacritty",
          "kitty", "hyper", "org.wezfurlong.wezterm", "foot", "xterm"}},
    };
    return table;
}

const QHash<QString, AXAppFamily>& familyTable()
{
    static const QHash<QString, AXAppFamily> table = [] {
        QHash<QString, AXAppFamily> built;
        for (const Group& group : groups()) {
            for (const QString& id : group.ids)
                built.insert(id, group.family);
        }
        return built;
    }();
    return table;
}

// Tried in order after the exact table. Chrome's builds (stable, beta, unstable) share a prefix.
const QList<std::pair<QString, AXAppFamily>>& prefixRules()
{
    static const QList<std::pair<QString, AXAppFamily>> rules = {
        {QStringLiteral("google-chrome"), AXAppFamily::chromiumBrowser},
        {QStringLiteral("com.google.Chrome"), AXAppFamily::chromiumBrowser},
        {QStringLiteral("org.mozilla."), AXAppFamily::firefox},
        {QStringLiteral("com.todesktop."), AXAppFamily::electron},
    };
    return rules;
}

const QSet<QString>& nativeAccessibilitySet()
{
    static const QSet<QString> ids = {"org.gnome.TextEditor", "org.gnome.gedit", "org.gnome.Evolution", "spotify",
                                      "com.spotify.Client"};
    return ids;
}

AXVerificationPolicy policy(fdn::Duration window, bool requiresEditableFocus, bool isEventDriven, QList<Tier> readTiers,
                            std::optional<fdn::Duration> extended)
{
    return AXVerificationPolicy{window, requiresEditableFocus, isEventDriven, std::move(readTiers), extended};
}

QList<Tier> allTiers()
{
    return {Tier::locationAnchoredValue, Tier::selectedTextAdjacency, Tier::textMarker, Tier::containment};
}

} // namespace

QString rawValue(AXAppFamily family)
{
    switch (family) {
    case AXAppFamily::nativeAppKit:
        return QStringLiteral("native_appkit");
    case AXAppFamily::safariWebKit:
        return QStringLiteral("safari_webkit");
    case AXAppFamily::chromiumBrowser:
        return QStringLiteral("chromium_browser");
    case AXAppFamily::firefox:
        return QStringLiteral("firefox");
    case AXAppFamily::electron:
        return QStringLiteral("electron");
    case AXAppFamily::office:
        return QStringLiteral("office");
    case AXAppFamily::terminal:
        return QStringLiteral("terminal");
    case AXAppFamily::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QString rawValue(AXVerificationReadTier tier)
{
    switch (tier) {
    case Tier::locationAnchoredValue:
        return QStringLiteral("locationAnchoredValue");
    case Tier::selectedTextAdjacency:
        return QStringLiteral("selectedTextAdjacency");
    case Tier::textMarker:
        return QStringLiteral("textMarker");
    case Tier::containment:
        break;
    }
    return QStringLiteral("containment");
}

QString rawValue(AXWakePolicy policy)
{
    switch (policy) {
    case AXWakePolicy::never:
        return QStringLiteral("never");
    case AXWakePolicy::onDemand:
        return QStringLiteral("onDemand");
    case AXWakePolicy::onActivationAndDemand:
        break;
    }
    return QStringLiteral("onActivationAndDemand");
}

QString rawValue(AXWakeContext context)
{
    if (context == AXWakeContext::appActivation)
        return QStringLiteral("appActivation");
    return QStringLiteral("demand");
}

bool isTerminal(AXAppFamily family)
{
    return family == AXAppFamily::terminal;
}

bool isBrowser(AXAppFamily family)
{
    return family == AXAppFamily::safariWebKit || family == AXAppFamily::chromiumBrowser
        || family == AXAppFamily::firefox;
}

bool isWebBased(AXAppFamily family)
{
    return isBrowser(family) || family == AXAppFamily::electron;
}

AXNewlinePastePolicy newlinePastePolicy(AXAppFamily family)
{
    switch (family) {
    case AXAppFamily::terminal:
        return AXNewlinePastePolicy::flatten;
    case AXAppFamily::electron:
    case AXAppFamily::unknown:
        return AXNewlinePastePolicy::stripTrailing;
    default:
        return AXNewlinePastePolicy::preserve;
    }
}

bool allows(AXWakePolicy policy, AXWakeContext context)
{
    switch (policy) {
    case AXWakePolicy::never:
        return false;
    case AXWakePolicy::onDemand:
        return context == AXWakeContext::demand;
    case AXWakePolicy::onActivationAndDemand:
        break;
    }
    return true;
}

bool wakes(AXWakePolicy policy)
{
    return policy != AXWakePolicy::never;
}

fdn::Duration AXVerificationPolicy::verificationBudget(fdn::Duration extra) const
{
    const fdn::Duration sum = window + extendedReverifyWindow.value_or(fdn::Duration::zero()) + extra;
    return std::max(sum, minimumBudget);
}

namespace AXAppFamilyRegistry {

AXAppFamily family(const std::optional<QString>& bundleId)
{
    if (!bundleId)
        return AXAppFamily::unknown;
    const auto exact = familyTable().constFind(*bundleId);
    if (exact != familyTable().constEnd())
        return *exact;
    for (const auto& [prefix, family] : prefixRules()) {
        if (bundleId->startsWith(prefix, Qt::CaseSensitive))
            return family;
    }
    return AXAppFamily::nativeAppKit;
}

QSet<QString> bundleIdentifiers(AXAppFamily family)
{
    QSet<QString> ids;
    for (auto it = familyTable().constBegin(); it != familyTable().constEnd(); ++it) {
        if (it.value() == family)
            ids.insert(it.key());
    }
    return ids;
}

QSet<QString> prefixes(AXAppFamily family)
{
    QSet<QString> found;
    for (const auto& [prefix, ruleFamily] : prefixRules()) {
        if (ruleFamily == family)
            found.insert(prefix);
    }
    return found;
}

} // namespace AXAppFamilyRegistry

namespace AXAppProfileRegistry {

AXAppProfile profile(AXAppFamily family)
{
    switch (family) {
    case AXAppFamily::nativeAppKit:
    case AXAppFamily::unknown:
        return {family, QStringLiteral("default"),
                policy(200ms, true, true, {Tier::locationAnchoredValue, Tier::containment}, std::nullopt),
                AXWakePolicy::never};
    case AXAppFamily::safariWebKit:
        return {family, QStringLiteral("browser"), policy(200ms, false, true, allTiers(), 300ms),
                AXWakePolicy::onDemand};
    case AXAppFamily::chromiumBrowser:
    case AXAppFamily::firefox:
        return {family, QStringLiteral("browser"), policy(200ms, false, true, allTiers(), 1300ms),
                AXWakePolicy::onDemand};
    case AXAppFamily::electron:
        return {family, QStringLiteral("electron"), policy(200ms, false, true, allTiers(), 1300ms),
                AXWakePolicy::onActivationAndDemand};
    case AXAppFamily::office:
        return {family, QStringLiteral("office"),
                policy(200ms, true, true, {Tier::locationAnchoredValue, Tier::containment}, 1300ms),
                AXWakePolicy::never};
    case AXAppFamily::terminal:
        break;
    }
    return {AXAppFamily::terminal, QStringLiteral("terminal"), policy(0ms, false, false, {}, std::nullopt),
            AXWakePolicy::never};
}

AXAppProfile profile(const std::optional<QString>& bundleId)
{
    AXAppProfile found = profile(AXAppFamilyRegistry::family(bundleId));
    if (bundleId && nativeAccessibilitySet().contains(*bundleId))
        found.telemetryLabel = QStringLiteral("nativeAX");
    return found;
}

bool shouldWake(const std::optional<QString>& bundleId, AXWakeContext context)
{
    return allows(profile(bundleId).wake, context);
}

} // namespace AXAppProfileRegistry

} // namespace AccessibilityKit
