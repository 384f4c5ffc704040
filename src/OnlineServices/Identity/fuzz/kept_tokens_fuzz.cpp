// A sign-in secret read back from the secret store. What is taken has a refresh token, and,
// when its expiry is known, writes and reads back as the same tokens.
#include "Foundation/fuzz/fuzz_support.h"
#include "OnlineServices/Identity/kept_tokens_p.h"

#include <cstdint>

namespace {

using fdn::fuzz::fail;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray secret(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString uid = QStringLiteral("u1");
    const std::optional<Platform::KeptTokens> tokens = Platform::decodeKeptTokens(secret, uid);
    if (!tokens)
        return 0;
    if (tokens->refreshToken.isEmpty())
        fail("taken without a refresh token", secret);
    if (!tokens->expiresAt.isValid())
        return 0;
    const QByteArray written = Platform::encodeKeptTokens(uid, tokens->idToken, tokens->refreshToken,
                                                          tokens->expiresAt);
    const std::optional<Platform::KeptTokens> again = Platform::decodeKeptTokens(written, uid);
    if (!again || again->idToken != tokens->idToken || again->refreshToken != tokens->refreshToken
        || again->expiresAt != tokens->expiresAt)
        fail("written form does not read back as the same tokens", written);
    return 0;
}
