#pragma once
// A damped spring as an easing curve, for animations that must settle like a spring of a given
// response (period of the undamped spring, seconds) and damping fraction, from 0 to 1 with no
// velocity at the start. QML reaches the kit's springs through the `VRLSpring` singleton.

#include <QEasingCurve>
#include <QObject>
#include <QQmlEngine>
#include <QtQml/qqmlregistration.h>

namespace VRLDesignKit {

struct DampedSpring
{
    double response = 0.26;
    double dampingFraction = 0.86;

    // Seconds until the spring stays within 0.1 % of its target: the length of the animation.
    // Bounds of an under-damped spring only (0 < damping fraction < 1); other values are clamped
    // into (0.01, 0.99) and a response that is not a finite positive number counts as 0.26.
    double settlingSeconds() const;
    // The displacement towards the target after `seconds` (0 at 0, overshoot above 1 possible).
    double position(double seconds) const;
    // Progress 0...1 of the settling time mapped to the position, pinned to exactly 0 and 1 at
    // the ends so an animation ends on its target.
    double eased(double progress) const;
};

// Response 0.26 s, damping fraction 0.86: the spring of layout changes in floating cards.
inline constexpr DampedSpring cardSpring{0.26, 0.86};
QEasingCurve cardSpringEasing();
int cardSpringDurationMs();

// Response 1 s and 0.6 s, damping fraction 0.85: the guided first dictation's content changes
// and its card's reveal.
inline constexpr DampedSpring guideSpring{1.0, 0.85};
inline constexpr DampedSpring guideRevealSpring{0.6, 0.85};

// A spring known at build time as an easing curve over its settling time (the curve takes only
// a plain function), and that time.
template<const DampedSpring& spring>
QEasingCurve springEasing()
{
    QEasingCurve curve;
    curve.setCustomType([](qreal progress) { return qreal(spring.eased(progress)); });
    return curve;
}
int springDurationMs(const DampedSpring& spring);

class QmlSpring : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VRLSpring)
    QML_SINGLETON
    Q_PROPERTY(QEasingCurve card READ card CONSTANT)
    Q_PROPERTY(int cardDuration READ cardDuration CONSTANT)
    Q_PROPERTY(QEasingCurve guide READ guide CONSTANT)
    Q_PROPERTY(int guideDuration READ guideDuration CONSTANT)
    Q_PROPERTY(QEasingCurve guideReveal READ guideReveal CONSTANT)
    Q_PROPERTY(int guideRevealDuration READ guideRevealDuration CONSTANT)

public:
    using QObject::QObject;
    QEasingCurve card() const { return cardSpringEasing(); }
    int cardDuration() const { return cardSpringDurationMs(); }
    QEasingCurve guide() const { return springEasing<guideSpring>(); }
    int guideDuration() const { return springDurationMs(guideSpring); }
    QEasingCurve guideReveal() const { return springEasing<guideRevealSpring>(); }
    int guideRevealDuration() const { return springDurationMs(guideRevealSpring); }
};

} // namespace VRLDesignKit
