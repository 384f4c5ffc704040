#pragma once

// Key labels for tests: a transformer of the test's own over the fixed U.S. layout, which needs
// no display and follows no switch.

#include "Platform/KeyboardLayout/xkb_keyboard_layout_source.h"
#include "ShortcutsKit/key_code_transformer.h"

#include <memory>

namespace ShortcutsKit::testing {

inline std::shared_ptr<KeyCodeTransformer> usKeyLabels()
{
    return std::make_shared<KeyCodeTransformer>(Platform::XkbKeyboardLayoutSource::fixed(QStringLiteral("us")));
}

} // namespace ShortcutsKit::testing
