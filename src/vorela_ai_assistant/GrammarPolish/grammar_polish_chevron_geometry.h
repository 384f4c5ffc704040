#pragma once
// The chevron's two shapes and the morph between them: a thin gray rail `railHeight` tall and a
// blue pill `height` tall with a white chevron; progress 0 is the rail, 1 the pill. With reduced
// motion nothing moves or changes size: rail and pill cross-fade. Pure; any thread.

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vorela::grammarpolish {

struct ChevronGeometry
{
    Q_GADGET
    Q_PROPERTY(double railOpacity MEMBER railOpacity)
    Q_PROPERTY(double railWidth MEMBER railWidth)
    Q_PROPERTY(double railOffset MEMBER railOffset)
    Q_PROPERTY(double railHeight MEMBER railHeight)
    Q_PROPERTY(double pillOpacity MEMBER pillOpacity)
    Q_PROPERTY(double pillWidth MEMBER pillWidth)
    Q_PROPERTY(double pillOffset MEMBER pillOffset)
    Q_PROPERTY(double pillHeight MEMBER pillHeight)
    Q_PROPERTY(double chevronOpacity MEMBER chevronOpacity)
    Q_PROPERTY(double chevronScale MEMBER chevronScale)
    Q_PROPERTY(double glyphOffset MEMBER glyphOffset)
    Q_PROPERTY(double glyphScale MEMBER glyphScale)
    Q_PROPERTY(double frameHeight MEMBER frameHeight)
    Q_PROPERTY(int chevronPixelSize MEMBER chevronPixelSize)

public:
    double railOpacity = 0;
    double railWidth = 0;
    double railOffset = 0;
    double railHeight = 0;
    double pillOpacity = 0;
    double pillWidth = 0;
    double pillOffset = 0;
    double pillHeight = 0;
    double chevronOpacity = 0;
    double chevronScale = 1;
    double glyphOffset = 0;
    // 0.96 for a resting pill (not hovered, no reduced motion, progress at least 0.99), else 1.
    double glyphScale = 1;
    // max(height, railHeight): the glyph's frame.
    double frameHeight = 0;
    // 8 for a pill at most 18 high, else 9.
    int chevronPixelSize = 8;
};

// Heights that are not finite and positive count as 18 (NaN, infinities, negatives); progress
// below 0 or NaN counts as 0 and above 1 as 1, except for the rest scale, which reads the raw
// progress.
ChevronGeometry chevronGeometry(double height, double railHeight, double progress, bool highlighted,
                                bool reducesMotion);

class ChevronGeometryProvider : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(GrammarPolishChevron)
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE static vorela::grammarpolish::ChevronGeometry geometry(double height, double railHeight,
                                                                       double progress, bool highlighted,
                                                                       bool reducesMotion)
    {
        return chevronGeometry(height, railHeight, progress, highlighted, reducesMotion);
    }
};

} // namespace vorela::grammarpolish
