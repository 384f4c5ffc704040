#include "Platform/SealedBox/sealed_box.h"

#include <QIODevice>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace Platform {

namespace {

constexpr qint64 chunkSize = 1 << 20;

const EVP_CIPHER* cipherFor(const QByteArray& key)
{
    switch (key.size()) {
    case 16:
        return EVP_aes_128_gcm();
    case 24:
        return EVP_aes_192_gcm();
    case 32:
        return EVP_aes_256_gcm();
    default:
        return nullptr;
    }
}

using Context = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

Context newContext()
{
    return Context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
}

const unsigned char* bytes(const QByteArray& data)
{
    return reinterpret_cast<const unsigned char*>(data.constData());
}

bool startDecrypt(EVP_CIPHER_CTX* context, const QByteArray& key, const QByteArray& nonce)
{
    return EVP_DecryptInit_ex(context, cipherFor(key), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_IVLEN, int(sealedBoxNonceSize), nullptr) == 1
        && EVP_DecryptInit_ex(context, nullptr, nullptr, bytes(key), bytes(nonce)) == 1;
}

// Decrypts `cipher` into `plain` (resized to fit), false on a library failure.
bool update(EVP_CIPHER_CTX* context, const QByteArray& cipher, QByteArray& plain)
{
    plain.resize(cipher.size());
    int written = 0;
    if (EVP_DecryptUpdate(context, reinterpret_cast<unsigned char*>(plain.data()), &written, bytes(cipher),
                          int(cipher.size()))
        != 1)
        return false;
    plain.resize(written);
    return true;
}

bool finish(EVP_CIPHER_CTX* context, QByteArray tag)
{
    if (EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_GCM_SET_TAG, int(sealedBoxTagSize), tag.data()) != 1)
        return false;
    unsigned char rest[16];
    int written = 0;
    return EVP_DecryptFinal_ex(context, rest, &written) == 1;
}

bool readExactly(QIODevice& in, qint64 size, QByteArray& into)
{
    into = in.read(size);
    return into.size() == size;
}

} // namespace

std::optional<QByteArray> sealedBoxKeyFromBase64(const QString& text)
{
    const QByteArray encoded = text.toLatin1();
    if (QString::fromLatin1(encoded) != text)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // Canonical only: no missing padding, no stray bits, no white space.
    if (!decoded || decoded.decoded.toBase64() != encoded || !cipherFor(decoded.decoded))
        return std::nullopt;
    return decoded.decoded;
}

QByteArray sealBox(const QByteArray& key, const QByteArray& plain, const QByteArray& givenNonce)
{
    const EVP_CIPHER* cipher = cipherFor(key);
    if (!cipher)
        return {};
    QByteArray nonce = givenNonce;
    if (nonce.size() != sealedBoxNonceSize) {
        nonce.resize(sealedBoxNonceSize);
        if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), int(sealedBoxNonceSize)) != 1)
            return {};
    }
    auto context = newContext();
    QByteArray cipherText(plain.size(), Qt::Uninitialized);
    QByteArray tag(sealedBoxTagSize, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), cipher, nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(sealedBoxNonceSize), nullptr) != 1
        || EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(nonce)) != 1
        || EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(cipherText.data()), &written, bytes(plain),
                             int(plain.size()))
            != 1
        || EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(cipherText.data()) + written, &last) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(sealedBoxTagSize), tag.data()) != 1)
        return {};
    return nonce + cipherText + tag;
}

SealedBoxResult openBox(const QByteArray& key, const QByteArray& sealed)
{
    if (!cipherFor(key))
        return {SealedBoxError::invalidKey, {}};
    if (sealed.size() < sealedBoxNonceSize + sealedBoxTagSize)
        return {SealedBoxError::tooShort, {}};
    auto context = newContext();
    QByteArray plain;
    const qint64 cipherSize = sealed.size() - sealedBoxNonceSize - sealedBoxTagSize;
    if (!context || !startDecrypt(context.get(), key, sealed.first(sealedBoxNonceSize))
        || !update(context.get(), sealed.mid(sealedBoxNonceSize, cipherSize), plain)
        || !finish(context.get(), sealed.last(sealedBoxTagSize)))
        return {SealedBoxError::authenticationFailed, {}};
    return {std::nullopt, plain};
}

std::optional<SealedBoxError> openBoxStreaming(const QByteArray& key, QIODevice& in, qint64 sealedSize, QIODevice& out)
{
    if (!cipherFor(key))
        return SealedBoxError::invalidKey;
    if (sealedSize < sealedBoxNonceSize + sealedBoxTagSize)
        return SealedBoxError::tooShort;
    QByteArray nonce;
    if (!readExactly(in, sealedBoxNonceSize, nonce))
        return SealedBoxError::readFailed;
    auto context = newContext();
    if (!context || !startDecrypt(context.get(), key, nonce))
        return SealedBoxError::authenticationFailed;
    qint64 remaining = sealedSize - sealedBoxNonceSize - sealedBoxTagSize;
    QByteArray cipher;
    QByteArray plain;
    while (remaining > 0) {
        if (!readExactly(in, std::min(remaining, chunkSize), cipher))
            return SealedBoxError::readFailed;
        remaining -= cipher.size();
        if (!update(context.get(), cipher, plain))
            return SealedBoxError::authenticationFailed;
        if (out.write(plain) != plain.size())
            return SealedBoxError::writeFailed;
    }
    QByteArray tag;
    if (!readExactly(in, sealedBoxTagSize, tag))
        return SealedBoxError::readFailed;
    if (!finish(context.get(), tag))
        return SealedBoxError::authenticationFailed;
    return std::nullopt;
}

} // namespace Platform
