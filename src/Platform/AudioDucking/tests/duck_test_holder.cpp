// A process that ducks every other stream and then waits to be killed:
// `vorela_duck_test_holder <journal folder> [guardian program|-]`. Also its own guardian
// (`--audio-duck-guardian`). Prints "ducked" once the streams are lowered.

#include "Platform/AudioDucking/duck_guardian.h"
#include "Platform/AudioDucking/pulse_output_ducker.h"

#include "Foundation/serial_queue.h"

#include <QCoreApplication>

#include <cstdio>
#include <string_view>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (const auto status = Platform::runAudioDuckGuardianIfRequested(argc, argv))
        return *status;
    if (argc < 2)
        return 2;
    // No guardian unless asked for: the test of the replay at start wants none.
    Platform::setAudioDuckGuardianProgram(argc > 2 && std::string_view(argv[2]) != "-" ? QByteArray(argv[2])
                                                                                       : QByteArray());
    QCoreApplication app(argc, argv);
    fdn::SerialQueue queue(QStringLiteral("com.vorela.audioDucking"));
    Platform::PulseDuckerOptions options;
    options.journalFolder = QString::fromLocal8Bit(argv[1]);
    Platform::PulseOutputDucker ducker(queue.executor(), options);
    const bool ducked = queue.sync([&] { return ducker.duck(0.5f, false); });
    std::printf(ducked ? "ducked\n" : "failed\n");
    std::fflush(stdout);
    if (!ducked)
        return 1;
    return QCoreApplication::exec();
}
