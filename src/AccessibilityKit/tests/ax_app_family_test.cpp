#include "AccessibilityKit/ax_app_family.h"

#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Family = AXAppFamily;

struct FamilyCase
{
    std::optional<QString> id;
    Family family;
};

TEST(AXAppFamilyTest, classifiesByIdThenPrefixThenAsNativeWithoutRegardToCase)
{
    const QList<FamilyCase> cases = {
        {std::nullopt, Family::unknown},
        {QString(), Family::nativeAppKit},
        {"org.example.Unlisted", Family::nativeAppKit},
        {"org.gnome.Epiphany", Family::safariWebKit},
        {"org.gnome.epiphany", Family::safariWebKit},
        {"chromium", Family::chromiumBrowser},
        {"com.brave.Browser", Family::chromiumBrowser},
        {"google-chrome", Family::chromiumBrowser},
        {"google-chrome-beta", Family::chromiumBrowser},
        {"com.google.Chrome", Family::chromiumBrowser},
        {"com.google.ChromeDev", Family::chromiumBrowser},
        {"firefox", Family::firefox},
        {"org.mozilla.firefox", Family::firefox},
        {"org.mozilla.Thunderbird", Family::firefox},
        {"code", Family::electron},
        {"com.todesktop.anything", Family::electron},
        {"libreoffice-writer", Family::office},
        {"org.libreoffice.LibreOffice", Family::office},
        {"org.libreoffice.libreoffice", Family::office},
        {"org.gnome.Terminal", Family::terminal},
        {"kitty", Family::terminal},
        {"org.gnome.TextEditor", Family::nativeAppKit},
    };
    for (const FamilyCase& c : cases)
        EXPECT_EQ(AXAppFamilyRegistry::family(c.id), c.family) << c.id.value_or("(none)").toStdString();
}

// What real terminals give as their desktop id and WM_CLASS (instance, class).
TEST(AXAppFamilyTest, terminalsAreKnownByTheirIdOrEitherWindowClassPart)
{
    struct Case
    {
        std::optional<QString> id;
        QStringList windowClass;
        Family family;
    };
    const QList<Case> cases = {
        {"konsole", {"konsole", "konsole"}, Family::terminal},
        {"org.kde.konsole", {}, Family::terminal},
        {"qterminal", {"qterminal", "qterminal"}, Family::terminal},
        {"XTerm", {"xterm", "XTerm"}, Family::terminal},
        {"URxvt", {"urxvt", "URxvt"}, Family::terminal},
        {"st-256color", {"st-256color", "st-256color"}, Family::terminal},
        {"Eterm", {"Eterm", "Eterm"}, Family::terminal},
        {"Alacritty", {"Alacritty", "Alacritty"}, Family::terminal},
        {"Xfce4-terminal", {"xfce4-terminal", "Xfce4-terminal"}, Family::terminal},
        {"org.wezfurlong.wezterm", {}, Family::terminal},
        {"Mate-terminal", {}, Family::terminal},
        {"Guake", {}, Family::terminal},
        {"org.kde.yakuake", {}, Family::terminal},
        {"Terminator", {}, Family::terminal},
        {"cool-retro-term", {}, Family::terminal},
        // A custom class still names the program by its instance part, and the reverse.
        {"MyShell", {"xterm", "MyShell"}, Family::terminal},
        {"Something", {"something", "URxvt"}, Family::terminal},
        // A known id decides before the window class.
        {"code", {"xterm", "XTerm"}, Family::electron},
        {"org.gnome.TextEditor", {"gnome-text-editor", "Gnome-text-editor"}, Family::nativeAppKit},
        // A reverse-DNS id matches by its last part only.
        {"org.example.konsoleviewer", {}, Family::nativeAppKit},
        {"konsole.example", {}, Family::nativeAppKit},
        {std::nullopt, {"kitty", "kitty"}, Family::terminal},
        {std::nullopt, {}, Family::unknown},
        {std::nullopt, {"", ""}, Family::unknown},
        {std::nullopt, {"unlisted"}, Family::nativeAppKit},
    };
    for (const Case& c : cases) {
        const std::string name = c.id.value_or("(none)").toStdString() + " " + c.windowClass.join('/').toStdString();
        EXPECT_EQ(AXAppFamilyRegistry::family(c.id, c.windowClass), c.family) << name;
        if (c.windowClass.isEmpty()) {
            EXPECT_EQ(AXAppFamilyRegistry::family(c.id), c.family) << name;
        }
    }
}

TEST(AXAppFamilyTest, tablesListEachFamilysIdsAndPrefixes)
{
    EXPECT_EQ(AXAppFamilyRegistry::bundleIdentifiers(Family::safariWebKit),
              (QSet<QString>{"org.gnome.Epiphany", "org.gnome.Epiphany.Devel", "epiphany"}));
    EXPECT_TRUE(AXAppFamilyRegistry::bundleIdentifiers(Family::nativeAppKit).isEmpty());
    EXPECT_TRUE(AXAppFamilyRegistry::bundleIdentifiers(Family::unknown).isEmpty());
    EXPECT_EQ(AXAppFamilyRegistry::prefixes(Family::chromiumBrowser),
              (QSet<QString>{"google-chrome", "com.google.Chrome"}));
    EXPECT_EQ(AXAppFamilyRegistry::prefixes(Family::firefox), QSet<QString>{"org.mozilla."});
    EXPECT_TRUE(AXAppFamilyRegistry::prefixes(Family::office).isEmpty());
    // Every listed id classifies as its own family.
    for (const Family family : AXAllCases<Family>::values) {
        for (const QString& id : AXAppFamilyRegistry::bundleIdentifiers(family))
            EXPECT_EQ(AXAppFamilyRegistry::family(id), family) << id.toStdString();
    }
}

TEST(AXAppFamilyTest, profilesCarryTheFamilysPolicies)
{
    const AXAppProfile native = AXAppProfileRegistry::profile(Family::nativeAppKit);
    EXPECT_EQ(native.telemetryLabel, "default");
    EXPECT_TRUE(native.verification.requiresEditableFocus);
    EXPECT_EQ(native.verification.readTiers,
              (QList<AXVerificationReadTier>{AXVerificationReadTier::locationAnchoredValue,
                                             AXVerificationReadTier::containment}));
    EXPECT_EQ(native.wake, AXWakePolicy::never);

    const AXAppProfile terminal = AXAppProfileRegistry::profile(Family::terminal);
    EXPECT_TRUE(terminal.verification.readTiers.isEmpty());
    EXPECT_EQ(terminal.verification.window, 0ms);
    EXPECT_FALSE(terminal.verification.isEventDriven);
    EXPECT_TRUE(terminal.isTerminal());
    EXPECT_EQ(terminal.newlinePastePolicy(), AXNewlinePastePolicy::flatten);

    const AXAppProfile electron = AXAppProfileRegistry::profile(Family::electron);
    EXPECT_EQ(electron.telemetryLabel, "electron");
    EXPECT_EQ(electron.verification.readTiers.size(), 4);
    EXPECT_EQ(electron.verification.extendedReverifyWindow, std::optional<fdn::Duration>(1300ms));
    EXPECT_EQ(electron.newlinePastePolicy(), AXNewlinePastePolicy::stripTrailing);
    EXPECT_EQ(AXAppProfileRegistry::profile(Family::office).telemetryLabel, "office");
    EXPECT_EQ(AXAppProfileRegistry::profile(Family::firefox).telemetryLabel, "browser");
    EXPECT_EQ(newlinePastePolicy(Family::unknown), AXNewlinePastePolicy::stripTrailing);
    EXPECT_EQ(newlinePastePolicy(Family::office), AXNewlinePastePolicy::preserve);
}

TEST(AXAppFamilyTest, profileByIdRelabelsNativeAccessibilityApplicationsOnly)
{
    const AXAppProfile editor = AXAppProfileRegistry::profile(std::optional<QString>("org.gnome.TextEditor"));
    EXPECT_EQ(editor.family, Family::nativeAppKit);
    EXPECT_EQ(editor.telemetryLabel, "nativeAX");
    AXAppProfile relabelled = AXAppProfileRegistry::profile(Family::nativeAppKit);
    relabelled.telemetryLabel = "nativeAX";
    EXPECT_EQ(editor, relabelled);
    EXPECT_EQ(AXAppProfileRegistry::profile(std::optional<QString>("org.gnome.Epiphany")).telemetryLabel, "browser");
    const AXAppProfile absent = AXAppProfileRegistry::profile(std::optional<QString>());
    EXPECT_EQ(absent.family, Family::unknown);
    EXPECT_EQ(absent.telemetryLabel, "default");
}

TEST(AXAppFamilyTest, wakeDependsOnFamilyAndContext)
{
    struct Case
    {
        std::optional<QString> id;
        bool onActivation;
        bool onDemand;
    };
    const QList<Case> cases = {
        {"chromium", false, true}, {"org.gnome.Epiphany", false, true},    {"firefox", false, true},
        {"code", true, true},      {"org.gnome.TextEditor", false, false}, {"libreoffice-calc", false, false},
        {"kitty", false, false},   {std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        const std::string name = c.id.value_or("(none)").toStdString();
        EXPECT_EQ(AXAppProfileRegistry::shouldWake(c.id, AXWakeContext::appActivation), c.onActivation) << name;
        EXPECT_EQ(AXAppProfileRegistry::shouldWake(c.id, AXWakeContext::demand), c.onDemand) << name;
        EXPECT_EQ(AXAppProfileRegistry::profile(c.id).wakes(), c.onDemand) << name;
    }
}

TEST(AXAppFamilyTest, verificationBudgetHasAFloor)
{
    const auto budget = [](Family family, fdn::Duration extra) {
        return AXAppProfileRegistry::profile(family).verification.verificationBudget(extra);
    };
    EXPECT_EQ(budget(Family::nativeAppKit, 0ms), 750ms);
    EXPECT_EQ(budget(Family::chromiumBrowser, 0ms), 1500ms);
    EXPECT_EQ(budget(Family::safariWebKit, 0ms), 750ms);
    EXPECT_EQ(budget(Family::safariWebKit, 300ms), 800ms);
    EXPECT_EQ(budget(Family::terminal, 0ms), 750ms);
}

TEST(AXAppFamilyTest, rawValuesRoundTripExactly)
{
    for (const Family family : AXAllCases<Family>::values)
        EXPECT_EQ(fromRawValue<Family>(rawValue(family)), family);
    for (const AXWakePolicy policy : AXAllCases<AXWakePolicy>::values)
        EXPECT_EQ(fromRawValue<AXWakePolicy>(rawValue(policy)), policy);
    for (const AXWakeContext context : AXAllCases<AXWakeContext>::values)
        EXPECT_EQ(fromRawValue<AXWakeContext>(rawValue(context)), context);
    for (const AXVerificationReadTier tier : AXAllCases<AXVerificationReadTier>::values)
        EXPECT_EQ(fromRawValue<AXVerificationReadTier>(rawValue(tier)), tier);
    EXPECT_EQ(rawValue(Family::nativeAppKit), "native_appkit");
    EXPECT_EQ(rawValue(Family::chromiumBrowser), "chromium_browser");
    EXPECT_EQ(fromRawValue<Family>("Firefox"), std::nullopt);
    EXPECT_EQ(fromRawValue<AXWakePolicy>("ondemand"), std::nullopt);
}

TEST(AXAppFamilyTest, familyPredicates)
{
    EXPECT_TRUE(isBrowser(Family::firefox));
    EXPECT_FALSE(isBrowser(Family::electron));
    EXPECT_TRUE(isWebBased(Family::electron));
    EXPECT_FALSE(isWebBased(Family::office));
    EXPECT_TRUE(isTerminal(Family::terminal));
    EXPECT_FALSE(isTerminal(Family::unknown));
}

} // namespace
} // namespace AccessibilityKit
