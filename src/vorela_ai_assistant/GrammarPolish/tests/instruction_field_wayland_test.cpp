// On the Wayland test desktops (KDE, sway, GNOME): the card's instruction field, opened as the
// card opens it, takes the keyboard from the user's window, gets the typed instruction, submits it
// on Enter and gives the keyboard back, so the next keys reach that window again.
#include "AppUI/testing/panel_forms.h"
#include "GrammarPolish/grammar_polish_overlay_view_model.h"
#include "GrammarPolish/grammar_polish_panel.h"

#include "Foundation/testing/run.h"
#include "Platform/Input/keyboard_input.h"
#include "Platform/Input/tests/mutter_keys.h"
#include "Platform/PanelSurface/panel_surface.h"
#include "Platform/PanelSurface/tests/focus_peer.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

namespace vorela::grammarpolish {
namespace {

using namespace std::chrono_literals;
using C = GrammarPolishOverlayViewModel::Callbacks;
using Platform::Input::KeyAction;
using Platform::PanelSurface::testing::waitUntil;

// The desktop's own keys: its portal's keyboard on KDE and sway, mutter's remote desktop on GNOME
// (no portal there). Lower-case letters, Enter and Escape are all the test types.
class DesktopKeys
{
public:
    // A key as the portal names it (its key sym) and as mutter does (its evdev code).
    struct Key
    {
        Platform::Input::Keysym keysym;
        int evdevCode;
    };
    static constexpr Key enter{Platform::Input::Keysyms::returnKey, 28};
    static constexpr Key escape{0xff1b, 1};

    bool start()
    {
#if VORELA_ON_GNOME
        return m_mutter.start();
#else
        m_keyboard = Platform::Input::makeSessionKeyboardInput();
        return m_keyboard != nullptr;
#endif
    }

    bool type(const QString& letters)
    {
#if VORELA_ON_GNOME
        for (const QChar letter : letters) {
            const int code = Platform::Input::testing::MutterKeys::letterCode(letter);
            if (code == 0)
                return false;
            m_mutter.type({code}, {code});
        }
        return true;
#else
        return perform({KeyAction::type(letters)});
#endif
    }

    bool press(Key key)
    {
#if VORELA_ON_GNOME
        m_mutter.type({key.evdevCode}, {key.evdevCode});
        return true;
#else
        return perform({KeyAction::key(key.keysym, true), KeyAction::key(key.keysym, false)});
#endif
    }

private:
#if VORELA_ON_GNOME
    Platform::Input::testing::MutterKeys m_mutter;
#else
    bool perform(QList<KeyAction> actions)
    {
        return fdn::testing::runTask(m_keyboard->perform(std::move(actions)), {.realTime = 10s});
    }

    std::unique_ptr<Platform::Input::KeyboardInput> m_keyboard;
#endif
};

TEST(InstructionFieldOnWayland, takesTheKeyboardForTheInstructionAndGivesItBackOnEnterAndEscape)
{
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("wayland"))
        << "needs a Wayland test desktop: run under scripts/headless-desktop --wayland, --sway or --gnome";
    DesktopKeys keys;
    ASSERT_TRUE(keys.start()) << "no keyboard to type with on this desktop";
    Platform::PanelSurface::testing::FocusPeer editor;
    ASSERT_TRUE(editor.start(QString::fromUtf8(PEER_PROGRAM)));
    ASSERT_TRUE(waitUntil([&] { return editor.active; }, 8000)) << "the editor never became active";

    GrammarPolishOverlayViewModel model(QStringList{QStringLiteral("en-US")});
    model.setSourceText(QStringLiteral("Hello brave"));
    model.setSuggestionText(QStringLiteral("Hello, brave"));
    QStringList submitted;
    model.assign(&C::onCustomInstructionSubmitted, std::function<void(const QString&)>([&](const QString& text) {
        submitted << text;
        // As the controller does while the rewrite is asked for.
        model.setCustomInstructionText(QString());
    }));
    GrammarPolishPanel card(GrammarPolishSurface::card, model, AppUI::testing::sharedPanelEngine());
    card.resize(model.preferredCardSize().toSize());
    card.setPosition(40, 120);
    card.show();
    // Where the card is drawn in a window beside the session (GNOME), Qt never exposes its own.
    ASSERT_TRUE(waitUntil([&] { return card.isExposed() || VORELA_ON_GNOME; }, 5000));
    waitUntil([] { return false; }, 500);
    EXPECT_TRUE(editor.active) << "the card took the keyboard by showing";

    // Opened as the card opens it: the keys come with its caret.
    model.setIsCustomInstructionVisible(true);
    card.setAllowsKey(true);
    card.takeKeyboard();
    EXPECT_TRUE(waitUntil([&] { return (card.isActive() || VORELA_ON_GNOME) && !editor.active; }, 5000))
        << "the card did not get the keyboard";
    ASSERT_TRUE(keys.type(QStringLiteral("warmer")));
    EXPECT_TRUE(waitUntil([&] { return model.customInstructionText() == QStringLiteral("warmer"); }, 3000))
        << "the field holds \"" << model.customInstructionText().toStdString() << "\"";
    ASSERT_TRUE(keys.press(DesktopKeys::enter));
    EXPECT_TRUE(waitUntil([&] { return !submitted.isEmpty(); }, 3000));
    EXPECT_EQ(submitted, QStringList{QStringLiteral("warmer")});
    EXPECT_FALSE(card.holdsKeyboard());
    EXPECT_TRUE(waitUntil([&] { return editor.active; }, 5000)) << "Enter did not give the keyboard back";
    ASSERT_TRUE(keys.type(QStringLiteral("ok")));
    EXPECT_TRUE(waitUntil([&] { return editor.text == QStringLiteral("ok"); }, 3000))
        << "the editor holds \"" << editor.text.toStdString() << "\"";
    EXPECT_TRUE(card.isVisible()) << "the card stays open with the instruction's rewrite to come";

    // Opened again, and left with Escape: the keys come and go back as the first time.
    card.takeKeyboard();
    EXPECT_TRUE(waitUntil([&] { return (card.isActive() || VORELA_ON_GNOME) && !editor.active; }, 5000))
        << "the card did not get the keyboard again";
    ASSERT_TRUE(keys.type(QStringLiteral("shorter")));
    EXPECT_TRUE(waitUntil([&] { return model.customInstructionText() == QStringLiteral("shorter"); }, 3000))
        << "the field holds \"" << model.customInstructionText().toStdString() << "\"";
    ASSERT_TRUE(keys.press(DesktopKeys::escape));
    EXPECT_TRUE(waitUntil([&] { return !card.holdsKeyboard() && editor.active; }, 5000))
        << "Escape did not give the keyboard back";
    ASSERT_TRUE(keys.type(QStringLiteral("k")));
    EXPECT_TRUE(waitUntil([&] { return editor.text == QStringLiteral("okk"); }, 3000))
        << "the editor holds \"" << editor.text.toStdString() << "\"";
    EXPECT_EQ(submitted, QStringList{QStringLiteral("warmer")}) << "Escape submitted the instruction";
}

} // namespace
} // namespace vorela::grammarpolish
