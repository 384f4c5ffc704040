// Downloaded payloads are opened as sealed boxes. The first byte picks what the rest is:
//   0: a sealed box under a fixed key: the whole and the streaming open agree, and what opens
//      seals back to the same bytes with its own nonce;
//   1: plain text: sealed with a nonce from the input, it opens to itself, and any changed byte
//      fails authentication;
//   2: a key's Base64 text: accepted only for a valid length, and written back the same.
#include "Foundation/fuzz/fuzz_support.h"
#include "Platform/SealedBox/sealed_box.h"

#include <QBuffer>

#include <cstdint>

namespace {

using fdn::fuzz::fail;

const QByteArray& fixedKey()
{
    static const QByteArray key = QByteArray::fromHex(
        "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    return key;
}

void openSealed(const QByteArray& sealed)
{
    const Platform::SealedBoxResult whole = Platform::openBox(fixedKey(), sealed);
    QBuffer in;
    in.setData(sealed);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const auto streamed = Platform::openBoxStreaming(fixedKey(), in, sealed.size(), out);
    if (streamed != whole.error)
        fail("streaming and whole open disagree");
    if (whole.error)
        return;
    if (out.data() != whole.plain)
        fail("streaming open wrote other plain text");
    if (Platform::sealBox(fixedKey(), whole.plain, sealed.first(Platform::sealedBoxNonceSize)) != sealed)
        fail("opened box does not seal back to itself");
}

void sealPlain(const QByteArray& bytes)
{
    const QByteArray nonce = bytes.leftJustified(Platform::sealedBoxNonceSize, '\0', true);
    const QByteArray sealed = Platform::sealBox(fixedKey(), bytes, nonce);
    if (sealed.size() != bytes.size() + Platform::sealedBoxNonceSize + Platform::sealedBoxTagSize)
        fail("sealed size is not nonce + text + tag");
    const Platform::SealedBoxResult opened = Platform::openBox(fixedKey(), sealed);
    if (opened.error || opened.plain != bytes)
        fail("sealed text does not open to itself");
    QByteArray changed = sealed;
    const qsizetype at = bytes.isEmpty() ? 0 : static_cast<unsigned char>(bytes.front()) % changed.size();
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    if (Platform::openBox(fixedKey(), changed).error != Platform::SealedBoxError::authenticationFailed)
        fail("a changed byte was not refused");
}

void readKey(const QByteArray& bytes)
{
    const QString text = QString::fromUtf8(bytes);
    const std::optional<QByteArray> key = Platform::sealedBoxKeyFromBase64(text);
    if (!key)
        return;
    if (key->size() != 16 && key->size() != 24 && key->size() != 32)
        fail("accepted a key of a wrong length");
    if (QString::fromLatin1(key->toBase64()) != text)
        fail("accepted a key text that is not its canonical Base64");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    switch (data[0] % 3) {
    case 0:
        openSealed(rest);
        break;
    case 1:
        sealPlain(rest);
        break;
    default:
        readKey(rest);
        break;
    }
    return 0;
}
