#include "AuthenticationModule/nonce.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QByteArray>

namespace AuthenticationModule {

namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";
static_assert(sizeof(kAlphabet) - 1 == 64);

} // namespace

QString randomNonceString(int length)
{
    if (length <= 0)
        qFatal("randomNonceString: the length must be greater than 0, not %d", length);
    QByteArray bytes(length, Qt::Uninitialized);
    const int status = RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), length);
    if (status != 1)
        qFatal("Unable to generate nonce. SecRandomCopyBytes failed with OSStatus %d", status);
    QString nonce;
    nonce.reserve(length);
    for (const char byte : bytes)
        nonce.append(QLatin1Char(kAlphabet[static_cast<unsigned char>(byte) % 64]));
    return nonce;
}

QString sha256(const QString& text)
{
    const QByteArray input = text.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(input.constData(), static_cast<size_t>(input.size()), digest, &size, EVP_sha256(), nullptr) != 1)
        qFatal("SHA-256 digest failed");
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(size)).toHex());
}

} // namespace AuthenticationModule
