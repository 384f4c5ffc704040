#include "AppUI/Controls/control_formats.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace AppUI {

QString heroStatDuration(double seconds)
{
    const double s = seconds >= 0 ? seconds : 0; // NaN fails the comparison too
    const double wholeMinutes = std::floor(s / 60);
    constexpr double maxMinutes = static_cast<double>(std::numeric_limits<qint64>::max() / 60);
    const qint64 minutes = wholeMinutes >= maxMinutes ? qint64(maxMinutes) : static_cast<qint64>(wholeMinutes);
    const QLocale locale;
    if (minutes == 0 && s > 0)
        return QStringLiteral("<") + locale.toString(1) + QStringLiteral("m");
    if (minutes < 60)
        return locale.toString(minutes) + QStringLiteral("m");
    return locale.toString(minutes / 60) + QStringLiteral("h ") + locale.toString(minutes % 60) + QStringLiteral("m");
}

double acceptedContentBottom(double stored, double reported)
{
    if (std::isfinite(reported)) {
        if (!std::isfinite(stored) || std::abs(reported - stored) > bottomFadeThreshold)
            return reported;
        return stored;
    }
    return std::isfinite(stored) ? reported : stored;
}

double bottomFadeOpacity(double contentBottom, double viewportHeight)
{
    const double hidden = contentBottom - viewportHeight;
    if (!std::isfinite(hidden))
        return 0;
    const double opacity = std::min(hidden / bottomFadeHeight, 1.0);
    return opacity > 0 ? opacity : 0;
}

} // namespace AppUI
