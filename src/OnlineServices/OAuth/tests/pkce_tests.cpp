#include "OnlineServices/OAuth/pkce.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

TEST(PkceTest, ChallengeIsTheS256OfTheVerifier)
{
    // The example of RFC 7636, appendix B.
    EXPECT_EQ(Platform::Pkce::challengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              QByteArray("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(PkceTest, EachPairIsFreshAndMadeOfUnreservedCharacters)
{
    const Platform::Pkce first = Platform::Pkce::make();
    const Platform::Pkce second = Platform::Pkce::make();
    static const QRegularExpression unreserved(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
    EXPECT_TRUE(unreserved.match(QString::fromLatin1(first.verifier)).hasMatch()) << first.verifier.constData();
    EXPECT_EQ(first.challenge, Platform::Pkce::challengeFor(first.verifier));
    EXPECT_NE(first.verifier, second.verifier);
    EXPECT_NE(Platform::randomUrlSafeToken(), Platform::randomUrlSafeToken());
}

} // namespace
