// An answer of the identity service: the first byte picks the method whose answer it is, the
// second the HTTP status, the rest is the body. Either the answer is refused with an
// IdentityError whose name is a reason name, or what is read has its required fields and a
// positive lifetime.
#include "OnlineServices/Identity/identity_answers_p.h"

#include "Foundation/fuzz/fuzz_support.h"
#include "Foundation/http.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <array>
#include <cstdint>

namespace {

using fdn::fuzz::fail;

constexpr std::array kStatuses{200, 201, 204, 302, 400, 401, 403, 404, 429, 500, 503, 0, 99, 600};

void checkTokens(const Platform::IdentityTokens& tokens, const QByteArray& body)
{
    if (tokens.idToken.isEmpty() || tokens.refreshToken.isEmpty())
        fail("accepted without a token", body);
    if (tokens.expiresInSeconds <= 0)
        fail("accepted without a positive lifetime", body);
}

void read(std::uint8_t method, const fdn::HttpResponse& response)
{
    const QJsonObject object = Platform::readIdentityAnswer(response,
                                                            Platform::IdentityClientLimits{}.maxResponseBytes);
    if (!response.isSuccess())
        fail("accepted a failure status", response.body);
    switch (method % 5) {
    case 0:
    case 1: {
        const bool needsLocalId = method % 5 == 0;
        const Platform::IdentitySignInAnswer answer = Platform::parseSignInAnswer(object, needsLocalId);
        checkTokens(answer.tokens, response.body);
        if (needsLocalId && answer.localId.isEmpty())
            fail("sign-in accepted without a user id", response.body);
        break;
    }
    case 2: {
        const Platform::IdentityProfile profile = Platform::parseLookupAnswer(object);
        if (profile.uid.isEmpty())
            fail("lookup accepted without a user id", response.body);
        if ((profile.email && profile.email->isEmpty()) || (profile.displayName && profile.displayName->isEmpty()))
            fail("lookup kept an empty optional field", response.body);
        if (profile.photoURL && (!profile.photoURL->isValid() || profile.photoURL->isRelative()))
            fail("lookup kept an unusable photo address", response.body);
        break;
    }
    case 3: {
        const Platform::IdentityRefreshAnswer answer = Platform::parseRefreshAnswer(object);
        checkTokens(answer.tokens, response.body);
        if (answer.userId.isEmpty())
            fail("refresh accepted without a user id", response.body);
        break;
    }
    default:
        break; // a method whose answer carries nothing further
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    fdn::HttpResponse response;
    response.status = kStatuses[data[1] % kStatuses.size()];
    response.body = QByteArray(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
    try {
        read(data[0], response);
    } catch (const Platform::IdentityError& error) {
        static const QRegularExpression reasonName(QStringLiteral("^[A-Z0-9_]+$"));
        if (!reasonName.match(error.name()).hasMatch())
            fail("refused with a name that is not a reason name", response.body);
    }
    return 0;
}
