#pragma once

// What the fuzz targets of the features document share: the fixed test key and the encryption
// the flag service applies, so fuzzed features can be sealed the way the service seals them.

#include <QByteArray>
#include <QString>

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace Platform::FuzzCipher {

inline const QByteArray kKey = QByteArrayLiteral("0123456789abcdef");
inline const QByteArray kIv = QByteArrayLiteral("fedcba9876543210");

inline QString keyBase64()
{
    return QString::fromLatin1(kKey.toBase64());
}

[[noreturn]] inline void fail(const char* what, const QByteArray& text)
{
    std::fprintf(stderr, "%s: %s\n", what, text.toHex().constData());
    std::abort();
}

// AES-128-CBC with PKCS#7 padding.
inline QByteArray encrypt(const QByteArray& plain, const QByteArray& key, const QByteArray& iv)
{
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray out(plain.size() + 32, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    if (!context
        || EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                              reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(iv.constData()))
            != 1
        || EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                             reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()))
            != 1
        || EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &last) != 1)
        fail("encryption failed", plain);
    out.truncate(written + last);
    return out;
}

// The "<iv>.<data>" text of encryptedFeatures.
inline QString seal(const QByteArray& plain)
{
    return QString::fromLatin1(kIv.toBase64()) + QLatin1Char('.')
        + QString::fromLatin1(encrypt(plain, kKey, kIv).toBase64());
}

} // namespace Platform::FuzzCipher
