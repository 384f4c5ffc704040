#pragma once
// The overlay's own colours beside the design kit's: hover and press fills, the disable menu's
// shadow, the green of inserted words and the faint fill of loading skeletons. Each resolves
// against an appearance name; `GrammarPolishColor` gives them to QML and follows the shared
// appearance. Main thread for the QML side; the functions are pure.

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

namespace VRLDesignKit {
class Appearance;
}

namespace vorela::grammarpolish {

enum class PaletteEntry { chipFill, chipFillHover, menuShadow, hoverFill, menuRowHover, successGreen, skeletonFill };

// The dark value for the dark appearances, the light one otherwise.
QColor paletteColor(PaletteEntry entry, QStringView appearanceName);
// Design-kit tokens the overlay draws with, by name ("textPrimary", ...), for that appearance.
QColor kitColor(QStringView semanticName, QStringView appearanceName);
// Fixed: the rail of the chevron and the pill.
QColor mutedGray();
QColor brandBlue();

class GrammarPolishColors : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(GrammarPolishColor)
    QML_SINGLETON
    Q_PROPERTY(QColor chipFill READ chipFill NOTIFY changed)
    Q_PROPERTY(QColor chipFillHover READ chipFillHover NOTIFY changed)
    Q_PROPERTY(QColor menuShadow READ menuShadow NOTIFY changed)
    Q_PROPERTY(QColor hoverFill READ hoverFill NOTIFY changed)
    Q_PROPERTY(QColor menuRowHover READ menuRowHover NOTIFY changed)
    Q_PROPERTY(QColor successGreen READ successGreen NOTIFY changed)
    Q_PROPERTY(QColor skeletonFill READ skeletonFill NOTIFY changed)
    Q_PROPERTY(QColor mutedGray READ mutedGrayColor CONSTANT)
    Q_PROPERTY(QColor brandBlue READ brandBlueColor CONSTANT)

public:
    // Follows `appearance`, which outlives it.
    explicit GrammarPolishColors(VRLDesignKit::Appearance& appearance, QObject* parent = nullptr);
    // The engine's: over the design kit's appearance singleton of the same engine.
    static GrammarPolishColors* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    QColor chipFill() const { return color(PaletteEntry::chipFill); }
    QColor chipFillHover() const { return color(PaletteEntry::chipFillHover); }
    QColor menuShadow() const { return color(PaletteEntry::menuShadow); }
    QColor hoverFill() const { return color(PaletteEntry::hoverFill); }
    QColor menuRowHover() const { return color(PaletteEntry::menuRowHover); }
    QColor successGreen() const { return color(PaletteEntry::successGreen); }
    QColor skeletonFill() const { return color(PaletteEntry::skeletonFill); }
    QColor mutedGrayColor() const { return mutedGray(); }
    QColor brandBlueColor() const { return brandBlue(); }

Q_SIGNALS:
    void changed();

private:
    QColor color(PaletteEntry entry) const;

    VRLDesignKit::Appearance& m_appearance;
};

} // namespace vorela::grammarpolish
