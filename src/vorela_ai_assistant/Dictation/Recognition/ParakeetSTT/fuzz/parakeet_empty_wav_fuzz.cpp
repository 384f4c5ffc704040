// Any bytes as a recorded chunk the Parakeet converter reads. A file counts as empty only when
// it is RIFF/WAVE; a WAVE written around the input as one chunk of its own before the format
// and an empty data chunk counts as empty, and the same with samples in its data does not.
#include "Dictation/Recognition/ParakeetSTT/parakeet_audio_converter_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <QtEndian>

#include <cstdint>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& input)
{
    fdn::fuzz::failWithBytes(what, input);
}

QByteArray chunk(const QByteArray& id, const QByteArray& body)
{
    QByteArray bytes = id;
    char size[4];
    qToLittleEndian(quint32(body.size()), size);
    bytes.append(size, 4).append(body);
    if (body.size() % 2)
        bytes.append('\0');
    return bytes;
}

QByteArray wave(const QByteArray& chunks)
{
    char size[4];
    qToLittleEndian(quint32(chunks.size() + 4), size);
    return QByteArray("RIFF").append(size, 4).append("WAVE").append(chunks);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (vorela::isEmptyWav(input) && (!input.startsWith("RIFF") || input.mid(8, 4) != "WAVE"))
        fail("an empty WAVE that is not RIFF/WAVE", input);

    // 16 kHz mono 16-bit PCM.
    const QByteArray format = chunk("fmt ", QByteArray::fromHex("01000100803e0000007d000002001000"));
    const QByteArray extra = chunk("LIST", input);
    if (!vorela::isEmptyWav(wave(extra + format + chunk("data", {}))))
        fail("an empty WAVE not counted as empty", input);
    if (vorela::isEmptyWav(wave(extra + format + chunk("data", QByteArray(2, '\0')))))
        fail("a WAVE with samples counted as empty", input);
    if (vorela::isEmptyWav(wave(extra + chunk("data", {}))))
        fail("a WAVE without its format counted as empty", input);
    return 0;
}
