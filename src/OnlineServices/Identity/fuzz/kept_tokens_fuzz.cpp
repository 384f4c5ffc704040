// A sign-in secret read back from the secret store. What is taken has a refresh token, and,
// when its expiry is known, writes and reads back as the same tokens and public fields.
#include "Foundation/fuzz/fuzz_support.h"
#include "OnlineServices/Identity/kept_tokens_p.h"

#include <cstdint>

namespace {

using fdn::fuzz::fail;

// The address is left out: a text that is no URL need not read back as the same text.
bool sameFields(const std::optional<Platform::IdentityProfile>& a, const std::optional<Platform::IdentityProfile>& b)
{
    if (!a || !b)
        return a.has_value() == b.has_value();
    return a->uid == b->uid && a->email == b->email && a->displayName == b->displayName
        && a->isAnonymous == b->isAnonymous;
}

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
    const QByteArray written = Platform::encodeKeptTokens(uid, tokens->idToken, tokens->refreshToken, tokens->expiresAt,
                                                          tokens->profile);
    const std::optional<Platform::KeptTokens> again = Platform::decodeKeptTokens(written, uid);
    if (!again || again->idToken != tokens->idToken || again->refreshToken != tokens->refreshToken
        || again->expiresAt != tokens->expiresAt || !sameFields(again->profile, tokens->profile))
        fail("written form does not read back as the same tokens", written);
    return 0;
}
