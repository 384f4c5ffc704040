// On the Wayland test desktops (KDE, sway): the card's instruction field, opened as the card
// opens it, takes the keyboard from the user's window, gets the typed instruction, submits it
// on Enter and gives the keyboard back, so the next keys reach that window again.
#include "GrammarPolish/grammar_polish_overlay_view_model.h"
#include "GrammarPolish/grammar_polish_panel.h"

#include "Foundation/testing/run.h"
#include "Platform/Input/keyboard_input.h"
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

TEST(InstructionFieldOnWayland, takesTheKeyboardForTheInstructionAndGivesItBackOnEnter)
{
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("wayland"))
        << "needs the Wayland test desktop: run under scripts/headless-desktop --wayland or --sway";
    Platform::PanelSurface::testing::FocusPeer editor;
    ASSERT_TRUE(editor.start(QString::fromUtf8(PEER_PROGRAM)));
    ASSERT_TRUE(waitUntil([&] { return editor.active; }, 8000)) << "the editor never became active";
    std::unique_ptr<Platform::Input::KeyboardInput> keyboard = Platform::Input::makeSessionKeyboardInput();
    ASSERT_TRUE(keyboard) << "no keyboard to type with on this desktop";
    const auto press = [&](QList<KeyAction> actions) {
        return fdn::testing::runTask(keyboard->perform(std::move(actions)), {.realTime = 10s});
    };

    GrammarPolishOverlayViewModel model(QStringList{QStringLiteral("en-US")});
    model.setSourceText(QStringLiteral("Hello brave"));
    model.setSuggestionText(QStringLiteral("Hello, brave"));
    QStringList submitted;
    model.assign(&C::onCustomInstructionSubmitted,
                 std::function<void(const QString&)>([&](const QString& text) { submitted << text; }));
    GrammarPolishPanel card(GrammarPolishSurface::card, model);
    card.resize(model.preferredCardSize().toSize());
    card.setPosition(40, 120);
    card.show();
    ASSERT_TRUE(waitUntil([&] { return card.isExposed(); }, 5000));
    waitUntil([] { return false; }, 500);
    EXPECT_TRUE(editor.active) << "the card took the keyboard by showing";

    // Opened as the card opens it: the keys come with its caret.
    model.setIsCustomInstructionVisible(true);
    card.setAllowsKey(true);
    card.takeKeyboard();
    EXPECT_TRUE(waitUntil([&] { return card.isActive() && !editor.active; }, 5000))
        << "the card did not get the keyboard";
    ASSERT_TRUE(press({KeyAction::type(QStringLiteral("warmer"))}));
    EXPECT_TRUE(waitUntil([&] { return model.customInstructionText() == QStringLiteral("warmer"); }, 3000))
        << "the field holds \"" << model.customInstructionText().toStdString() << "\"";
    ASSERT_TRUE(press({KeyAction::key(Platform::Input::Keysyms::returnKey, true),
                       KeyAction::key(Platform::Input::Keysyms::returnKey, false)}));
    EXPECT_TRUE(waitUntil([&] { return !submitted.isEmpty(); }, 3000));
    EXPECT_EQ(submitted, QStringList{QStringLiteral("warmer")});
    EXPECT_FALSE(card.holdsKeyboard());
    EXPECT_TRUE(waitUntil([&] { return editor.active; }, 5000)) << "Enter did not give the keyboard back";
    ASSERT_TRUE(press({KeyAction::type(QStringLiteral("ok"))}));
    EXPECT_TRUE(waitUntil([&] { return editor.text == QStringLiteral("ok"); }, 3000))
        << "the editor holds \"" << editor.text.toStdString() << "\"";
    EXPECT_TRUE(card.isVisible()) << "the card stays open with the instruction's rewrite to come";
}

} // namespace
} // namespace vorela::grammarpolish
