// Any bytes as key, vector and cipher text: decryptAes128Cbc gives nothing or the one plain text
// that encrypts back to the cipher text. The rest of the bytes as a plain text survive an
// encrypt-then-decrypt round trip.
#include "OnlineServices/FeatureFlags/feature_payload.h"
#include "fuzz_cipher.h"

#include <cstdint>

using namespace Platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // A first byte whose value modulo 64 is below 32 shortens the key or the vector, so wrong sizes are tried too.
    const qsizetype cut = input.isEmpty() ? 0 : static_cast<unsigned char>(input[0]) % 64;
    const QByteArray rest = input.mid(1);
    const QByteArray key = rest.left(cut < 16 ? cut : 16);
    const QByteArray iv = rest.mid(key.size(), cut >= 16 && cut < 32 ? cut - 16 : 16);
    const QByteArray cipherText = rest.mid(key.size() + iv.size());

    if (const auto plain = decryptAes128Cbc(key, iv, cipherText)) {
        if (key.size() != 16 || iv.size() != 16)
            FuzzCipher::fail("decrypted with a wrong key or vector size", input);
        if (FuzzCipher::encrypt(*plain, key, iv) != cipherText)
            FuzzCipher::fail("plain text does not encrypt back", input);
    }
    if (key.size() == 16 && iv.size() == 16) {
        const auto back = decryptAes128Cbc(key, iv, FuzzCipher::encrypt(cipherText, key, iv));
        if (!back || *back != cipherText)
            FuzzCipher::fail("encrypt then decrypt changed the text", input);
    }
    return 0;
}
