#pragma once
// The names screens ask colours by: each a fixed pair of palette tokens that follows the
// appearance. Most have a twin under the same name on the QML side; the five cursor colours'
// twins carry "Primary" ("cursorPrimary", ...).

#include "VRLDesignKit/token.h"

#include <QColor>
#include <QStringView>

#include <optional>
#include <span>

namespace VRLDesignKit {

struct SemanticColor
{
    const char16_t* name;
    TokenPair pair;
    const char16_t* twin; // null: no twin
};

// In declaration order.
std::span<const SemanticColor> semanticColors();
const SemanticColor* semanticColor(QStringView name);

// The window backdrop gradient, top to bottom.
inline constexpr TokenPair windowBackdropTop{Token::gray10, Token::gray110};
inline constexpr TokenPair windowBackdropBottom{Token::gray0, Token::gray100};

} // namespace VRLDesignKit
