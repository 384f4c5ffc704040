// The dictation pill of the real executable on the headless desktop, seen as the X server sees
// it: with the pill mode "showAlways" a signed-in start shows the idle pill on the pointer's
// screen, clear of a panel that reserves the bottom of the screen, above a full-screen GTK window
// and without taking the focus from it; logging out from the tray hides it. A muted microphone
// raises the warning card beside the pill while Right Ctrl is held.
#include "dictation_desktop.h"
#include "e2e_support.h"

#include "OnlineServiceStandIns/voice_typing_service_fake.h"
#include "StatusBar/tests/sni_host_probe.h"

#include <QRect>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

// Last: Xlib's macros would rename words of the headers above.
#include "Platform/Workspace/tests/x11_stacking_probe.h"

namespace vorela::e2e {
namespace {

using namespace std::chrono_literals;
using Platform::testing::TopLevel;
using Platform::testing::X11StackingProbe;

constexpr int panelThickness = 48;
// The default placement keeps the pill's bottom this far above its bounds.
constexpr int bottomGap = 16;

// The test microphone of the headless desktop muted until the end.
class MutedTestMicrophone
{
public:
    ~MutedTestMicrophone()
    {
        if (m_muted)
            pactl({QStringLiteral("set-source-mute"), QStringLiteral("testmic"), QStringLiteral("0")});
    }
    bool mute()
    {
        pactl({QStringLiteral("set-source-mute"), QStringLiteral("testmic"), QStringLiteral("1")}, &m_muted);
        return m_muted && pactl({QStringLiteral("get-source-mute"), QStringLiteral("testmic")}).endsWith("yes");
    }

private:
    bool m_muted = false;
};

class DictationPillEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
        ASSERT_TRUE(x.open()) << "no X display";
        ASSERT_TRUE(user.stored());
        ASSERT_TRUE(Platform::Accessibility::testing::setAccessibilityEnabled(true));
        ASSERT_TRUE(desktop.start());
        ASSERT_EQ(pactl({QStringLiteral("get-default-source")}), QStringLiteral("testmic"));
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment e = applicationEnvironment(user);
        e.insert(QStringLiteral("VORELA_TEST_VOICE_TYPING_WS_URL"), standIn.url().toString());
        return e;
    }

    // The pill: the one floating window of the executable once the pill is up.
    std::optional<TopLevel> waitForPill(const Application& vorela)
    {
        std::vector<TopLevel> floating;
        fdn::testing::eventually(
            [&] {
            floating = x.floatingWindowsOf(vorela.processId());
            return floating.size() == 1;
            },
            20s);
        if (floating.size() != 1)
            return std::nullopt;
        return floating.front();
    }

    UserFolders folders;
    SignedInUser user;
    X11StackingProbe x;
    Desktop desktop;
    Platform::ServiceFakes::VoiceTypingServiceFake standIn{[](const QString& token) { return !token.isEmpty(); }};
};

TEST_F(DictationPillEndToEnd, ASignedInStartShowsTheIdlePillClearOfThePanelAboveAFullScreenWindowUntilLogOut)
{
    statusbar::testing::SniHostProbe host;
    ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));
    ASSERT_TRUE(x.addBottomPanel(panelThickness));
    const QRect workArea = x.workArea();
    DictationTarget field;
    ASSERT_TRUE(field.start());
    xdotool({QStringLiteral("mousemove"), QStringLiteral("300"), QStringLiteral("200")});

    Application vorela;
    ASSERT_TRUE(startFocused(vorela, environment(), field.window()));
    const std::optional<TopLevel> pill = waitForPill(vorela);
    ASSERT_TRUE(pill) << vorela.logs().toStdString();
    // Centred on the pointer's screen (the only one here), its bottom the gap above the panel.
    const QRect screen = x.screen();
    EXPECT_LE(std::abs(pill->frame.center().x() - screen.center().x()), 1) << pill->frame.x();
    EXPECT_TRUE(workArea.contains(pill->frame)) << pill->frame.y() << " in " << workArea.height();
    EXPECT_EQ(workArea.bottom() - pill->frame.bottom(), bottomGap);
    EXPECT_EQ(inputFocus(), field.window()) << Platform::testing::describe(x.stacking());

    // A full-screen window takes the focus and covers the panel; the pill stays above it, on
    // screen, and the focus stays in that window.
    DictationTarget fullScreen;
    ASSERT_TRUE(fullScreen.start({}, true));
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        const int index = x.stackingIndex(fullScreen.window());
        return index > x.stackingIndex(field.window()) && x.stacking()[std::size_t(index)].frame == screen;
        },
        10s))
        << Platform::testing::describe(x.stacking());
    settle(1s);
    const auto covering = [&] {
        const std::vector<TopLevel> floating = x.floatingWindowsOf(vorela.processId());
        const int pillIndex = floating.empty() ? -1 : x.stackingIndex(QString::number(floating.front().id));
        return pillIndex > x.stackingIndex(fullScreen.window());
    };
    EXPECT_TRUE(fdn::testing::eventually(covering, 5s));
    const std::vector<TopLevel> shown = x.floatingWindowsOf(vorela.processId());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(screen.contains(shown.front().frame));
    EXPECT_EQ(inputFocus(), fullScreen.window());

    // Logging out closes the gate: the pill goes.
    ASSERT_TRUE(host.waitForItem(30s));
    ASSERT_TRUE(host.clickWhenEnabled(QStringLiteral("Log Out")));
    EXPECT_TRUE(fdn::testing::eventually([&] { return x.floatingWindowsOf(vorela.processId()).empty(); }, 10s))
        << vorela.logs().toStdString();
    EXPECT_TRUE(vorela.quit());
}

TEST_F(DictationPillEndToEnd, AMutedMicrophoneRaisesTheWarningCardBesideThePillDuringAHeldDictation)
{
    MutedTestMicrophone microphone;
    ASSERT_TRUE(microphone.mute());
    DictationTarget field;
    ASSERT_TRUE(field.start());
    Application vorela;
    ASSERT_TRUE(startFocused(vorela, environment(), field.window()));
    const std::optional<TopLevel> pill = waitForPill(vorela);
    ASSERT_TRUE(pill);

    const auto shownLines = [&] {
        return QString::fromUtf8(vorela.logs())
            .split(u'\n')
            .filter(QStringLiteral("[localDiagnostic] dictation.microphone_warning.shown"));
    };
    DictationKeys keys;
    keys.holdFn();
    // The card is the newest window beside the pill once the warning is shown: the slow
    // microphone's tip banner comes before it, at the warm-up's grace.
    std::vector<TopLevel> floating;
    std::vector<Window> firstSeen;
    std::optional<TopLevel> card;
    fdn::testing::eventually(
        [&] {
        floating = x.floatingWindowsOf(vorela.processId());
        for (const TopLevel& w : floating)
            if (w.id != pill->id && std::find(firstSeen.begin(), firstSeen.end(), w.id) == firstSeen.end())
                firstSeen.push_back(w.id);
        if (shownLines().isEmpty() || firstSeen.empty())
            return false;
        for (const TopLevel& w : floating)
            if (w.id == firstSeen.back())
                card = w;
        return card.has_value();
        },
        10s);
    keys.releaseFn();
    ASSERT_TRUE(card) << Platform::testing::describe(floating) << vorela.logs().toStdString();
    // Beside the pill: above it, on its screen, horizontally over it.
    EXPECT_TRUE(x.screen().contains(card->frame));
    EXPECT_LT(card->frame.top(), pill->frame.top());
    EXPECT_TRUE(card->frame.left() <= pill->frame.center().x() && pill->frame.center().x() <= card->frame.right());
    // The card is the silenced microphone's.
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        const QStringList shown = shownLines();
        return shown.size() == 1 && shown.front().contains(QStringLiteral("input_device_silenced=true"));
        },
        5s))
        << shownLines().join(u'\n').toStdString();
    // Still the field's focus.
    EXPECT_EQ(inputFocus(), field.window());
    EXPECT_TRUE(vorela.quit());
}

} // namespace
} // namespace vorela::e2e
