#pragma once

// A U.S.-like fake layout for label tests.

#include "Platform/KeyboardLayout/fake_keyboard_layout_source.h"

#include <memory>

namespace ShortcutsKit::testing {

inline std::shared_ptr<Platform::FakeKeyLayout> usLikeLayout()
{
    auto layout = std::make_shared<Platform::FakeKeyLayout>();
    layout->labels = {{0, QStringLiteral("a")},  {12, QStringLiteral("q")},   {40, QStringLiteral("k")},
                      {9, QStringLiteral("v")},  {71, QStringLiteral("clr")}, {18, QStringLiteral("1")},
                      {82, QStringLiteral("0")}, {3, QStringLiteral("ß")}};
    return layout;
}

} // namespace ShortcutsKit::testing
