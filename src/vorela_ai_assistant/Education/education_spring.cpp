#include "Education/education_spring.h"

#include <cmath>
#include <numbers>

namespace vorela {

double educationSpringValue(double progress)
{
    if (!(progress > 0))
        return 0;
    if (progress >= 1)
        return 1;
    const double omega = 2 * std::numbers::pi;
    const double zeta = educationSpringDamping;
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    const double t = progress * educationSpringSettle;
    return 1 - std::exp(-zeta * omega * t) * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
}

QEasingCurve EducationSpring::curve()
{
    QEasingCurve curve;
    curve.setCustomType([](qreal progress) { return qreal(educationSpringValue(progress)); });
    return curve;
}

} // namespace vorela
