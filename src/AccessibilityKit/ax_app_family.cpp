#include "AccessibilityKit/ax_app_family.h"

#include <QHash>

#include <algorithm>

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
        // Desktop-file ids and both WM_CLASS parts (instance and class) as terminals set them.
        {AXAppFamily::terminal,
         {"org.gnome.Terminal",
          "gnome-terminal",
          "gnome-terminal-server",
          "org.gnome.Console",
          "kgx",
          "org.gnome.Ptyxis",
          "ptyxis",
          "org.kde.konsole",
          "konsole",
          "org.kde.yakuake",
          "yakuake",
          "qterminal",
          "lxqt-qterminal",
          "xfce4-terminal",
          "com.gexperts.Tilix",
          "tilix",
          "terminator",
          "lxterminal",
          "mate-terminal",
          "deepin-terminal",
          "io.elementary.terminal",
          "com.raggesilver.BlackBox",
          "guake",
          "tilda",
          "sakura",
          "terminology",
          "cool-retro-term",
          "roxterm",
          "xterm",
          "uxterm",
          "urxvt",
          "urxvt-256color",
          "rxvt",
          "rxvt-unicode",
          "st",
          "st-256color",
          "Eterm",
          "aterm",
          "mlterm",
          "zutty",
          "termite",
          "kitty",
          "Alacritty",
          "org.alacritty.Alacritty",
          "org.wezfurlong.wezterm",
          "wezterm",
          "wezterm-gui",
          "foot",
          "footclient",
          "dev.warp.Warp",
          "com.mitchellh.ghostty",
          "ghostty",
          "hyper",
          "tabby"}},
    };
    return table;
}

// Keyed by the lower-case id: window classes and desktop ids differ in case between builds
// ("XTerm", "xterm", "Alacritty").
const QHash<QString, AXAppFamily>& familyTable()
{
    static const QHash<QString, AXAppFamily> table = [] {
        QHash<QString, AXAppFamily> built;
        for (const Group& group : groups()) {
            for (const QString& id : group.ids)
                built.insert(id.toLower(), group.family);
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

bool losesPrimaryWhileObserved(const QString& bundleIdentifier)
{
    static const QStringList editors{QStringLiteral("kwrite"), QStringLiteral("kate"), QStringLiteral("org.kde.kwrite"),
                                     QStringLiteral("org.kde.kate")};
    return editors.contains(bundleIdentifier.toLower());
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

namespace {

// The family the tables name for `id`: the id itself, the last part of a reverse-DNS id
// ("org.kde.konsole" is konsole), then the prefixes; all without regard to case.
std::optional<AXAppFamily> knownFamily(const QString& id)
{
    const QString lowered = id.toLower();
    const auto exact = familyTable().constFind(lowered);
    if (exact != familyTable().constEnd())
        return *exact;
    if (lowered.count(QLatin1Char('.')) >= 2) {
        const auto last = familyTable().constFind(lowered.section(QLatin1Char('.'), -1));
        if (last != familyTable().constEnd())
            return *last;
    }
    for (const auto& [prefix, family] : prefixRules()) {
        if (id.startsWith(prefix, Qt::CaseInsensitive))
            return family;
    }
    return std::nullopt;
}

} // namespace

namespace AXAppFamilyRegistry {

AXAppFamily family(const std::optional<QString>& bundleId)
{
    if (!bundleId)
        return AXAppFamily::unknown;
    return knownFamily(*bundleId).value_or(AXAppFamily::nativeAppKit);
}

AXAppFamily family(const std::optional<QString>& bundleId, const QStringList& windowClassNames)
{
    if (bundleId) {
        if (const std::optional<AXAppFamily> known = knownFamily(*bundleId))
            return *known;
    }
    for (const QString& name : windowClassNames) {
        if (name.isEmpty())
            continue;
        if (const std::optional<AXAppFamily> known = knownFamily(name))
            return *known;
    }
    if (!bundleId && std::all_of(windowClassNames.begin(), windowClassNames.end(), [](const QString& name) {
            return name.isEmpty();
        }))
        return AXAppFamily::unknown;
    return AXAppFamily::nativeAppKit;
}

QSet<QString> bundleIdentifiers(AXAppFamily family)
{
    QSet<QString> ids;
    for (const Group& group : groups()) {
        if (group.family == family)
            ids.unite(QSet<QString>(group.ids.begin(), group.ids.end()));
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
