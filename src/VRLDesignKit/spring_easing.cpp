#include "VRLDesignKit/spring_easing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace VRLDesignKit {

namespace {

struct Shape
{
    double omega;
    double zeta;
};

Shape shapeOf(const DampedSpring& spring)
{
    const double response = std::isfinite(spring.response) && spring.response > 0 ? spring.response : 0.26;
    const double zeta = std::isfinite(spring.dampingFraction) ? std::clamp(spring.dampingFraction, 0.01, 0.99) : 0.86;
    return {2 * std::numbers::pi / response, zeta};
}

qreal cardSpringCurve(qreal progress)
{
    return cardSpring.eased(progress);
}

} // namespace

double DampedSpring::settlingSeconds() const
{
    const Shape s = shapeOf(*this);
    // The envelope of the oscillation is 1 / sqrt(1 - zeta^2) times the decay.
    return -std::log(0.001 * std::sqrt(1 - s.zeta * s.zeta)) / (s.zeta * s.omega);
}

double DampedSpring::position(double seconds) const
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    const Shape s = shapeOf(*this);
    const double damped = s.omega * std::sqrt(1 - s.zeta * s.zeta);
    const double decay = std::exp(-s.zeta * s.omega * seconds);
    return 1 - decay * (std::cos(damped * seconds) + s.zeta * s.omega / damped * std::sin(damped * seconds));
}

double DampedSpring::eased(double progress) const
{
    if (!(progress > 0))
        return 0;
    if (progress >= 1)
        return 1;
    return position(progress * settlingSeconds());
}

QEasingCurve cardSpringEasing()
{
    QEasingCurve curve;
    curve.setCustomType(cardSpringCurve);
    return curve;
}

int cardSpringDurationMs()
{
    return springDurationMs(cardSpring);
}

int springDurationMs(const DampedSpring& spring)
{
    return static_cast<int>(std::lround(spring.settlingSeconds() * 1000));
}

} // namespace VRLDesignKit
