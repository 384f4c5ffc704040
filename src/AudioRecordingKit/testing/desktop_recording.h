#pragma once
// For recordings on the headless desktop's test microphone: a ducking service that lowers
// nothing, and whether the test microphone is the default source.

#include "AudioRecordingKit/audio_ducking.h"

#include <QProcess>
#include <QStringList>

namespace AudioRecordingKit::testing {

class NoDucking final : public AudioDucking
{
public:
    void startDucking(const AudioDuckingConfiguration&) override {}
    void stopDucking() override {}
};

// True under scripts/headless-desktop, whose sound server records from "testmic".
inline bool testMicrophoneIsTheDefaultSource()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("get-default-source")});
    return pactl.waitForFinished(3000) && pactl.readAllStandardOutput().trimmed() == "testmic";
}

} // namespace AudioRecordingKit::testing
