#include "ShortcutsKit/session_shortcut_keys.h"

#include "ShortcutsKit/key_code_transformer.h"
#include "ShortcutsKit/tests/fake_layout.h"

#include "Platform/Keyboard/fake_keyboard_layer.h"

#include <gtest/gtest.h>

namespace ShortcutsKit {
namespace {

using Platform::Keyboard::SessionTrigger;

std::shared_ptr<KeyCodeTransformer> usLikeLabels()
{
    auto source = std::make_unique<Platform::FakeKeyboardLayoutSource>();
    source->layout = testing::usLikeLayout();
    return std::make_shared<KeyCodeTransformer>(std::move(source));
}

TEST(SessionShortcutKeys, TheKeysShownAreTheOnesThatSetTheShortcutOffInThisSession)
{
    const auto labels = usLikeLabels();
    const KeyComboPtr ctrlAltK = KeyCombo::make(40, 0x1800);
    struct Case
    {
        const char* session;
        bool keyboard;
        SessionTrigger trigger;
        QStringList caps;
        bool unbound;
        // As one combination, for a menu: none for the desktop's words alone.
        QStringList combination;
        QString display;
    };
    const Case cases[] = {
        {"no keyboard layer: the combination's own",
         false,
         {},
         {"Ctrl", "Alt", "K"},
         false,
         {"Ctrl", "Alt", "K"},
         "Ctrl + Alt + K"},
        {"X11, or the desktop bound the same keys",
         true,
         {},
         {"Ctrl", "Alt", "K"},
         false,
         {"Ctrl", "Alt", "K"},
         "Ctrl + Alt + K"},
        {"the desktop bound others",
         true,
         {SessionTrigger::Kind::desktopKeys, Platform::Keyboard::Combination{0, 0x300}, "Meta+Shift+A"},
         {"Shift", "Super", "A"},
         false,
         {"Shift", "Super", "A"},
         "Shift + Super + A"},
        {"the desktop's words only",
         true,
         {SessionTrigger::Kind::desktopKeys, std::nullopt, "Meta+Print"},
         {"Meta", "Print"},
         false,
         {},
         "Meta+Print"},
        {"nothing binds it here", true, {SessionTrigger::Kind::none, std::nullopt, {}}, {}, true, {}, {}},
    };
    for (const Case& c : cases) {
        const auto layer = std::make_shared<Platform::Keyboard::FakeKeyboardLayer>();
        layer->setSessionTrigger({40, 0x1800}, c.trigger);
        const SessionShortcutKeys keys(labels, c.keyboard ? layer : nullptr);
        EXPECT_EQ(keys.keyCaps(ctrlAltK), c.caps) << c.session;
        EXPECT_EQ(keys.text(ctrlAltK), c.caps.join(QLatin1Char('+'))) << c.session;
        EXPECT_EQ(keys.unbound(ctrlAltK), c.unbound) << c.session;
        const KeyComboPtr combination = keys.combo(ctrlAltK);
        EXPECT_EQ(combination ? combination->displayComponents(*labels) : QStringList(), c.combination) << c.session;
        EXPECT_EQ(keys.displayString(ctrlAltK), c.display) << c.session;
        // No shortcut set is not one left unbound.
        EXPECT_TRUE(keys.keyCaps(nullptr).isEmpty()) << c.session;
        EXPECT_FALSE(keys.unbound(nullptr)) << c.session;
        EXPECT_EQ(keys.combo(nullptr), nullptr) << c.session;
    }
}

} // namespace
} // namespace ShortcutsKit
