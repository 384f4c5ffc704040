#include "AudioRecordingKit/device_log_name.h"

#include <QCryptographicHash>

namespace AudioRecordingKit {

QString deviceLogName(const AudioInputDevice& device)
{
    if (device.deviceType != AudioInputDeviceType::bluetoothHFP
        && device.deviceType != AudioInputDeviceType::bluetoothA2DP)
        return device.name;
    const QString identity = device.uid ? *device.uid : QString::number(device.id);
    const QByteArray digest = QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex();
    return caseName(device.deviceType) + u'#' + QString::fromLatin1(digest.left(8));
}

} // namespace AudioRecordingKit
