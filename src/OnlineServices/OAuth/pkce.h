#pragma once

// Proof key for code exchange (RFC 7636) with the S256 method, and the random one-time values
// of an authorization request. All of them are secrets of one sign-in: never log them.

#include <QByteArray>

namespace Platform {

// `bytes` random bytes from the system's generator, base64url without padding. Throws
// std::runtime_error when the generator fails.
QByteArray randomUrlSafeToken(int bytes = 32);

struct Pkce
{
    QByteArray verifier; // 43 characters of the unreserved set
    QByteArray challenge; // base64url(SHA-256(verifier)), no padding

    static Pkce make();
    static QByteArray challengeFor(const QByteArray& verifier);
};

} // namespace Platform
