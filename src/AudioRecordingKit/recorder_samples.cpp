#include "AudioRecordingKit/recorder_samples_p.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>

namespace AudioRecordingKit::detail {

void trimToNewestWindow(QByteArray& buffer, double sampleRate)
{
    const double windowSamples = sampleRate * prerollWindowSeconds;
    qsizetype maxBytes = 0;
    if (std::isfinite(windowSamples) && windowSamples > 0)
        maxBytes = static_cast<qsizetype>(std::min(windowSamples, double(std::numeric_limits<qsizetype>::max() / 4)))
            * 2;
    if (buffer.size() <= maxBytes)
        return;
    const qsizetype excess = buffer.size() - maxBytes;
    buffer.remove(0, excess - excess % 2);
}

SuppressionSplit splitSuppression(std::int64_t remaining, qsizetype byteCount)
{
    SuppressionSplit split;
    if (remaining > 0 && byteCount > 0) {
        const std::int64_t drop = std::min<std::int64_t>(byteCount / 2, remaining);
        split.remaining = remaining - drop;
        split.droppedSamples = static_cast<qsizetype>(drop);
        split.dropsWholeBuffer = 2 * drop >= byteCount;
    } else {
        split.remaining = std::max<std::int64_t>(remaining, 0);
    }
    return split;
}

float smoothLevel(float previous, float level)
{
    if (!std::isfinite(level))
        level = 0;
    const float k = level > previous ? 0.3f : 0.1f;
    return previous + (level - previous) * k;
}

qsizetype leadInPieceSamples(double sampleRate)
{
    const double samples = 0.1 * sampleRate;
    if (!std::isfinite(samples) || samples < 1)
        return 1;
    return static_cast<qsizetype>(std::min(samples, double(std::numeric_limits<int>::max())));
}

std::int64_t samplesForDuration(double seconds, double sampleRate)
{
    const double samples = std::round(seconds * sampleRate);
    if (std::isnan(samples) || samples <= 0)
        return 0;
    if (samples >= 9.2e18)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(samples);
}

QString shortestDecimal(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (std::isfinite(value) && !text.contains(u'.') && !text.contains(u'e'))
        text += QStringLiteral(".0");
    return text;
}

} // namespace AudioRecordingKit::detail
