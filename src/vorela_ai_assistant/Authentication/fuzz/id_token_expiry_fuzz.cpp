// Any text the identity service hands back as an ID token: its expiry is either not read or
// read as a number that a token carrying that number as its "exp" claim gives back unchanged.
#include "Foundation/fuzz/fuzz_support.h"
#include "Authentication/Session/authentication_module_integration.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>

namespace {

using fdn::fuzz::fail;

QString tokenExpiringAt(double exp)
{
    const auto encode = [](const QByteArray& bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    const QJsonObject claims{{QStringLiteral("exp"), exp}};
    return encode(R"({"alg":"RS256"})") + QLatin1Char('.')
        + encode(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + QStringLiteral(".c2ln");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString token = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<double> expiry = vorela::idTokenExpiry(token);
    if (!expiry)
        return 0;
    const QString again = tokenExpiringAt(*expiry);
    const std::optional<double> reread = vorela::idTokenExpiry(again);
    if (!reread)
        fail("a token carrying the read expiry is refused", token);
    if (*reread != *expiry)
        fail("a token carrying the read expiry reads back another one", token);
    return 0;
}
