#include "VRLDesignKit/button_style.h"

#include "VRLDesignKit/fixed_colors.h"

namespace VRLDesignKit {
namespace {

QColor fixed(const char16_t* name)
{
    return colorOf(*fixedColor(name));
}

} // namespace

ButtonLook buttonLook(const ButtonVariation& variation, bool enabled, bool pressed)
{
    ButtonLook look;
    const bool down = enabled && pressed;
    switch (variation.kind) {
    case ButtonVariation::Kind::primary:
        look.background = !enabled ? fixed(u"dsbl200") : fixed(down ? u"electric400p" : u"electric400");
        look.foreground = enabled ? fixed(u"glass0") : fixed(u"dsbl300");
        look.clipRadius = 8;
        look.textStyle = QStringLiteral("size4Semibold");
        break;
    case ButtonVariation::Kind::secondary:
        look.background = !enabled ? fixed(u"dsbl200") : fixed(down ? u"glass200p" : u"glass200");
        look.foreground = enabled ? fixed(u"electric350") : fixed(u"dsbl300");
        look.clipRadius = 8;
        if (enabled && !variation.borderless)
            look.border = ButtonBorder{8, 1};
        look.textStyle = QStringLiteral("size4Semibold");
        break;
    case ButtonVariation::Kind::tertiary:
        look.background = Qt::transparent;
        look.foreground = enabled ? fixed(u"electric350") : fixed(u"dsbl300");
        look.textStyle = QStringLiteral("size3Regular");
        break;
    case ButtonVariation::Kind::custom: {
        const CustomButtonLook& c = variation.custom;
        look.background = !enabled ? c.backgroundDisabled : (down ? c.backgroundPressed : c.backgroundEnabled);
        look.foreground = !enabled ? c.foregroundDisabled : (down ? c.foregroundPressed : c.foregroundEnabled);
        if (c.backgroundCornerRadius > 0)
            look.clipRadius = c.backgroundCornerRadius;
        if (enabled && c.borderWidth > 0)
            look.border = ButtonBorder{c.backgroundCornerRadius, c.borderWidth};
        look.textStyle = c.defaultTextStyle;
        break;
    }
    }
    return look;
}

} // namespace VRLDesignKit
