#pragma once

// The service container's key labels: each container makes its own transformer over the
// desktop's keyboard layout; the root's (`registerKeyLabels`) also lets go of it at shutdown.
// Whoever labels keys is handed the transformer by its recipe.

#include "Foundation/container.h"
#include "Platform/KeyboardLayout/xkb_keyboard_layout_source.h"
#include "ShortcutsKit/key_code_transformer.h"

namespace ShortcutsKit {

inline const fdn::Key<KeyCodeTransformer> keyCodeTransformerKey{
    QStringLiteral("keyCodeTransformer"), fdn::Lifetime::shared, fdn::ThreadRule::main, [](fdn::ServiceContainer&) {
        return std::make_shared<KeyCodeTransformer>(std::make_unique<Platform::XkbKeyboardLayoutSource>());
    }};

} // namespace ShortcutsKit
