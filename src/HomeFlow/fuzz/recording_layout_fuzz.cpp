// A saved recording's header as the player reads it from its file. It is refused with an error,
// or it names a format the player can play and sample data of whole frames lying inside the file;
// those samples become one float per sample of each frame, integer ones within full scale.
#include "HomeFlow/home_recording_player.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <QFile>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& input)
{
    fdn::fuzz::fail(what, input.toHex());
}

// One in-memory file for the whole run: the reader wants a real file it can seek and size.
int memoryFile()
{
    static const int fd = ::memfd_create("recording", MFD_CLOEXEC);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const int fd = memoryFile();
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size))
        fdn::fuzz::fail("could not write the in-memory file");
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        fdn::fuzz::fail("could not open the in-memory file");

    HomeFlow::WavLayout layout;
    try {
        layout = HomeFlow::readWavLayout(file);
    } catch (const HomeFlow::HomeRecordingError& error) {
        if (*error.what() == '\0')
            fail("refused without a reason", bytes);
        return 0;
    }
    const bool known = layout.bitsPerSample == 8 || layout.bitsPerSample == 16 || layout.bitsPerSample == 24
        || layout.bitsPerSample == 32;
    if (!known || (layout.isFloat && layout.bitsPerSample != 32) || layout.channels < 1 || layout.channels > 8
        || layout.sampleRate < 1000 || layout.sampleRate > 384000)
        fail("took a format the player cannot play", bytes);
    if (layout.dataOffset < 12 || layout.dataBytes < 0 || layout.dataOffset + layout.dataBytes > bytes.size()
        || layout.dataBytes % layout.bytesPerFrame() != 0)
        fail("sample data of part frames or outside the file", bytes);
    if (!std::isfinite(layout.duration()) || layout.duration() < 0)
        fail("a duration that is no length", bytes);

    const QByteArray samples = bytes.mid(layout.dataOffset, layout.dataBytes);
    const QVector<float> floats = HomeFlow::wavSamplesToFloat(layout, samples);
    if (floats.size() != layout.frameCount() * layout.channels)
        fail("other than one float per sample", bytes);
    if (!layout.isFloat)
        for (const float f : floats)
            if (!(f >= -1.0f && f <= 1.0f))
                fail("an integer sample beyond full scale", bytes);
    return 0;
}
