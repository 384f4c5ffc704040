#include "Platform/AudioOutput/audio_decoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>

namespace Platform {
namespace {

// A read-only view of the bytes for libsndfile's virtual I/O.
struct MemoryFile
{
    const QByteArray* data;
    sf_count_t position = 0;
};

sf_count_t memoryLength(void* user)
{
    return static_cast<MemoryFile*>(user)->data->size();
}

sf_count_t memorySeek(sf_count_t offset, int whence, void* user)
{
    auto* file = static_cast<MemoryFile*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR)
        base = file->position;
    else if (whence == SEEK_END)
        base = file->data->size();
    const sf_count_t target = base + offset;
    if (target < 0 || target > file->data->size())
        return -1;
    file->position = target;
    return file->position;
}

sf_count_t memoryRead(void* buffer, sf_count_t count, void* user)
{
    auto* file = static_cast<MemoryFile*>(user);
    const sf_count_t available = std::max<sf_count_t>(0, file->data->size() - file->position);
    const sf_count_t n = std::min(count, available);
    if (n > 0)
        std::memcpy(buffer, file->data->constData() + file->position, size_t(n));
    file->position += n;
    return n;
}

sf_count_t memoryWrite(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t memoryTell(void* user)
{
    return static_cast<MemoryFile*>(user)->position;
}

class SndfileAudioDecoder final : public AudioDecoder
{
public:
    DecodedAudio decode(const QByteArray& data) const override
    {
        if (data.isEmpty())
            throw AudioDecodeError("no audio data");
        SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
        MemoryFile file{&data};
        SF_INFO info{};
        SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &file);
        if (!sound)
            throw AudioDecodeError(std::string("unreadable audio: ") + sf_strerror(nullptr));
        struct Closer
        {
            SNDFILE* s;
            ~Closer() { sf_close(s); }
        } closer{sound};
        if (info.channels <= 0 || info.samplerate <= 0)
            throw AudioDecodeError("audio without channels or sample rate");

        DecodedAudio audio;
        audio.channels = info.channels;
        audio.sampleRate = info.samplerate;
        // The header's count can be an estimate (MP3 without a length tag): read to the end.
        constexpr sf_count_t chunkFrames = 8192;
        QVector<float> chunk(chunkFrames * info.channels);
        audio.samples.reserve(qsizetype(std::max<sf_count_t>(info.frames, 0) * info.channels));
        for (;;) {
            const sf_count_t got = sf_readf_float(sound, chunk.data(), chunkFrames);
            if (got <= 0)
                break;
            const qsizetype start = audio.samples.size();
            audio.samples.resize(start + qsizetype(got * info.channels));
            std::copy_n(chunk.constData(), got * info.channels, audio.samples.data() + start);
            audio.frames += got;
        }
        if (sf_error(sound) != SF_ERR_NO_ERROR)
            throw AudioDecodeError(std::string("broken audio: ") + sf_strerror(sound));
        if (audio.frames == 0)
            throw AudioDecodeError("audio without samples");
        return audio;
    }
};

} // namespace

std::unique_ptr<AudioDecoder> makeSndfileAudioDecoder()
{
    return std::make_unique<SndfileAudioDecoder>();
}

} // namespace Platform
