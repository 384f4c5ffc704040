#include "AudioRecordingKit/audio_recording_values.h"

#include <cmath>

namespace AudioRecordingKit {

const AudioRecordingConfiguration& AudioRecordingConfiguration::defaultValue()
{
    static const AudioRecordingConfiguration configuration;
    return configuration;
}

QString fileExtension(AudioExportFormat)
{
    return QStringLiteral("wav");
}

QString mimeType(AudioExportFormat)
{
    return QStringLiteral("audio/wav");
}

QString AudioRecordingResult::description() const
{
    return QStringLiteral("AudioRecordingResult(wav, %1s, %2)")
        .arg(QString::asprintf("%.1f", duration), fileByteCountText(data.size()));
}

QString fileByteCountText(qint64 bytes)
{
    if (bytes == 0)
        return QStringLiteral("Zero KB");
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QStringLiteral("%1 bytes").arg(bytes);
    // Kilobytes whole, megabytes to one decimal, larger units to two; trailing zeros dropped.
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    auto decimalsOf = [](int unit) { return unit == 0 ? 0 : (unit == 1 ? 1 : 2); };
    auto shown = [](double value, int decimals) {
        const double scale = std::pow(10.0, decimals);
        return std::round(value * scale) / scale;
    };
    double value = double(bytes) / 1000.0;
    int unit = 0;
    while (unit < 5 && shown(value, decimalsOf(unit)) >= 1000.0) {
        value /= 1000.0;
        ++unit;
    }
    const int decimals = decimalsOf(unit);
    QString number = QString::number(value, 'f', decimals);
    if (decimals > 0) {
        while (number.endsWith(u'0'))
            number.chop(1);
        if (number.endsWith(u'.'))
            number.chop(1);
    }
    return number + u' ' + QLatin1String(units[unit]);
}

} // namespace AudioRecordingKit
