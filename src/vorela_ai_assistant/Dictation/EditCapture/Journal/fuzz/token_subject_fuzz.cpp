// Any text as the ID token whose "sub" names the owner of the capture rows sent. A subject is
// read only from a token of exactly three parts, is never empty nor longer than the token, and
// a token written the way the identity service writes it, around a subject taken from the
// input, gives back that subject; the same token with a fourth part is refused.
#include "Dictation/EditCapture/Journal/capture_report_poster.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>

namespace {

QString base64Url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString token = fdn::fuzz::decodeText(data, size);
    if (const auto subject = vorela::jwtSubject(token)) {
        if (token.count(QLatin1Char('.')) != 2)
            fdn::fuzz::fail("a subject from a token that is not three parts", token);
        if (subject->isEmpty() || subject->size() > token.size())
            fdn::fuzz::fail("an empty or overlong subject", token);
    }

    // Qt's JSON reader drops a byte-order mark that opens a string; no service's subject has one.
    QString sent = token;
    while (sent.startsWith(QChar(0xFEFF)))
        sent.remove(0, 1);
    const QByteArray claims = QJsonDocument(QJsonObject{{QStringLiteral("sub"), sent}}).toJson(QJsonDocument::Compact);
    const QString written = base64Url(R"({"alg":"RS256"})") + QLatin1Char('.') + base64Url(claims)
        + QStringLiteral(".c2ln");
    const auto read = vorela::jwtSubject(written);
    if (sent.isEmpty() ? read.has_value() : read != sent)
        fdn::fuzz::fail("a written token's subject reads back as another", written);
    if (vorela::jwtSubject(written + QStringLiteral(".x")))
        fdn::fuzz::fail("a subject from a token of four parts", written);
    return 0;
}
