#include "VRLDesignKit/named_colors.h"

#include "VRLDesignKit/fixed_colors.h"
#include "VRLDesignKit/semantic_colors.h"

#include <QGuiApplication>
#include <QPalette>

#include <array>

namespace VRLDesignKit {
namespace {

// The desktop's own colours reachable by name, as the platform's colour class offers them.
struct PlatformColor
{
    const char16_t* name;
    QPalette::ColorRole role;
};

constexpr std::array<PlatformColor, 8> platformColors = {{
    {u"windowBackgroundColor", QPalette::Window},
    {u"controlBackgroundColor", QPalette::Base},
    {u"textColor", QPalette::Text},
    {u"labelColor", QPalette::WindowText},
    {u"selectedContentBackgroundColor", QPalette::Highlight},
    {u"controlAccentColor", QPalette::Highlight},
    {u"linkColor", QPalette::Link},
    {u"placeholderTextColor", QPalette::PlaceholderText},
}};

QColor platformColor(QPalette::ColorRole role)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QPalette().color(role);
    return QGuiApplication::palette().color(role);
}

} // namespace

std::optional<QColor> colorFromRawName(QStringView name, QStringView appearanceName)
{
    if (const SemanticColor* color = semanticColor(name))
        return resolveTokenColor(appearanceName, color->pair);
    if (name == u"glass300L")
        return glass300L();
    if (const FixedColor* color = fixedColor(name))
        return colorOf(*color);
    for (const PlatformColor& color : platformColors) {
        if (name == QStringView(color.name))
            return platformColor(color.role);
    }
    return std::nullopt;
}

QColor systemBackground()
{
    return platformColor(QPalette::Window);
}

void forEachQmlColor(QStringView appearanceName,
                     const std::function<void(QStringView name, const QColor& color)>& visit)
{
    for (const SemanticColor& color : semanticColors()) {
        if (!color.twin)
            continue;
        visit(QStringView(color.twin), resolveTokenColor(appearanceName, color.pair));
    }
    for (const FixedColor& color : fixedColors()) {
        if (color.qmlTwin)
            visit(QStringView(color.name), colorOf(color));
    }
    // The QML glass300L mirrors glass300, not the replaceable colour of the same name.
    visit(u"glass300L", colorOf(*fixedColor(u"glass300")));
    visit(u"gray100", QColor::fromRgba(gray100Static));
    visit(u"gray30", QColor::fromRgba(gray30Static));
    visit(u"vorelaBlue", QColor::fromRgba(vorelaBlue));
    visit(u"sidebarBackground", sidebarBackground(appearanceName));
    visit(u"contentBackground", contentBackground(appearanceName));
    visit(u"systemBackground", systemBackground());
}

} // namespace VRLDesignKit
