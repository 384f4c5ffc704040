#include "AppUI/playback_speed_text.h"

#include <cmath>

namespace AppUI {

QString menuBarSpeedText(float rate, bool asWordsPerMinute, const QLocale& locale)
{
    if (asWordsPerMinute) {
        const auto words = static_cast<long long>(std::round(static_cast<double>(rate) * 200.0));
        return QString::number(words) + QStringLiteral(" WPM");
    }
    QString number = locale.toString(static_cast<double>(rate), 'f', 2);
    const QString point = locale.decimalPoint();
    if (number.contains(point)) {
        while (number.endsWith(locale.zeroDigit()))
            number.chop(locale.zeroDigit().size());
        if (number.endsWith(point))
            number.chop(point.size());
    }
    return number + QChar(0x00D7);
}

} // namespace AppUI
