#pragma once
// The kit's button looks: colours by state (a disabled button ignores pressing), clip, border,
// text style and padding for primary, secondary, tertiary and custom buttons.

#include <QColor>
#include <QString>

#include <optional>

namespace VRLDesignKit {

struct CustomButtonLook
{
    QColor backgroundEnabled;
    QColor backgroundPressed;
    QColor backgroundDisabled;
    QColor foregroundEnabled;
    QColor foregroundPressed;
    QColor foregroundDisabled;
    double backgroundCornerRadius = 0;
    double borderWidth = 0;
    QString defaultTextStyle = QStringLiteral("size3Regular");
};

struct ButtonVariation
{
    enum class Kind { primary, secondary, tertiary, custom };
    Kind kind = Kind::primary;
    bool borderless = false; // secondary only
    CustomButtonLook custom; // custom only
};

enum class HorizontalExpansion { fitContent, fillContainer };

struct ButtonBorder
{
    double radius;
    double width;
};

struct ButtonLook
{
    QColor background;
    QColor foreground;
    std::optional<double> clipRadius; // none: not clipped
    std::optional<ButtonBorder> border;
    QString textStyle; // the style's name
};

ButtonLook buttonLook(const ButtonVariation& variation, bool enabled, bool pressed);

// Default padding: 16 above and below, 24 at the sides.
inline constexpr double buttonPaddingVertical = 16;
inline constexpr double buttonPaddingHorizontal = 24;

} // namespace VRLDesignKit
