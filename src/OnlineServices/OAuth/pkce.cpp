#include "OnlineServices/OAuth/pkce.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace Platform {

namespace {

QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

QByteArray randomUrlSafeToken(int bytes)
{
    QByteArray random(bytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), bytes) != 1)
        throw std::runtime_error("the system's random generator failed");
    return base64Url(random);
}

Pkce Pkce::make()
{
    Pkce pkce;
    pkce.verifier = randomUrlSafeToken(32);
    pkce.challenge = challengeFor(pkce.verifier);
    return pkce;
}

QByteArray Pkce::challengeFor(const QByteArray& verifier)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(verifier.constData(), static_cast<size_t>(verifier.size()), digest, &length, EVP_sha256(), nullptr)
        != 1)
        throw std::runtime_error("SHA-256 failed");
    return base64Url(QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length)));
}

} // namespace Platform
