#include "GrammarPolish/grammar_polish_palette.h"

#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/fixed_colors.h"
#include "VRLDesignKit/semantic_colors.h"
#include "VRLDesignKit/token.h"

namespace vorela::grammarpolish {

namespace {

QColor rgb(int r, int g, int b, double alpha = 1)
{
    QColor color(r, g, b);
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace

QColor kitColor(QStringView semanticName, QStringView appearanceName)
{
    const VRLDesignKit::SemanticColor* entry = VRLDesignKit::semanticColor(semanticName);
    Q_ASSERT(entry);
    if (!entry)
        return {};
    return VRLDesignKit::resolveTokenColor(appearanceName, entry->pair);
}

QColor paletteColor(PaletteEntry entry, QStringView appearanceName)
{
    const bool dark = !VRLDesignKit::isLightAppearance(appearanceName);
    switch (entry) {
    case PaletteEntry::chipFill:
        return dark ? rgb(45, 45, 47) : rgb(233, 234, 240);
    case PaletteEntry::chipFillHover:
        return dark ? rgb(60, 60, 62) : rgb(221, 221, 228);
    case PaletteEntry::menuShadow:
        return dark ? rgb(0, 0, 0, 0.25) : rgb(0, 0, 0, 0);
    case PaletteEntry::hoverFill:
        return dark ? rgb(46, 46, 46) : rgb(224, 224, 224);
    case PaletteEntry::menuRowHover:
        return dark ? rgb(46, 46, 46) : rgb(236, 236, 236);
    case PaletteEntry::successGreen:
        return dark ? rgb(0, 194, 112) : rgb(35, 174, 117);
    case PaletteEntry::skeletonFill: {
        QColor primary = kitColor(u"textPrimary", appearanceName);
        primary.setAlphaF(primary.alphaF() * 0.1f);
        return primary;
    }
    }
    return {};
}

QColor mutedGray()
{
    return QColor::fromRgba(VRLDesignKit::gray30Static);
}

QColor brandBlue()
{
    return QColor::fromRgba(VRLDesignKit::vorelaBlue);
}

GrammarPolishColors::GrammarPolishColors(VRLDesignKit::Appearance& appearance, QObject* parent)
    : QObject(parent)
    , m_appearance(appearance)
{
    connect(&appearance, &VRLDesignKit::Appearance::changed, this, &GrammarPolishColors::changed);
}

GrammarPolishColors* GrammarPolishColors::create(QQmlEngine* engine, QJSEngine*)
{
    static const int appearanceType = qmlTypeId("Vorela.DesignKit", 1, 0, "VRLAppearance");
    auto* appearance = engine->singletonInstance<VRLDesignKit::Appearance*>(appearanceType);
    if (!appearance)
        qFatal("GrammarPolishColor: the engine has no Vorela.DesignKit VRLAppearance");
    return new GrammarPolishColors(*appearance);
}

QColor GrammarPolishColors::color(PaletteEntry entry) const
{
    return paletteColor(entry, m_appearance.name());
}

} // namespace vorela::grammarpolish
