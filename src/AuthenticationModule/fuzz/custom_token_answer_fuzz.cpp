// Any bytes as the authentication service's answer holding the browser sign-in's custom token.
// A token is taken only from a JSON object within the size bound, is never empty and is that
// object's text "token"; an answer written the way the service writes it, around a token taken
// from the input, gives back that token, and the same answer over the bound is refused.
#include "AuthenticationModule/auto_sign_in_token_provider_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>

namespace {

using AuthenticationModule::customTokenOf;

constexpr qsizetype maxBytes = 2048;

[[noreturn]] void fail(const char* what, const QByteArray& input)
{
    fdn::fuzz::failWithBytes(what, input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto token = customTokenOf(input, maxBytes)) {
        if (input.size() > maxBytes)
            fail("a token from an answer over the bound", input);
        if (token->isEmpty()
            || *token != QJsonDocument::fromJson(input).object().value(QStringLiteral("token")).toString())
            fail("a token that is not the answer's text \"token\"", input);
    }

    // Qt's JSON reader drops a byte-order mark that opens a string; no service's token has one.
    QString sent = QString::fromUtf8(input);
    while (sent.startsWith(QChar(0xFEFF)))
        sent.remove(0, 1);
    const QByteArray written = QJsonDocument(QJsonObject{{QStringLiteral("token"), sent},
                                                         {QStringLiteral("kind"), QStringLiteral("customToken")}})
                                   .toJson(QJsonDocument::Compact);
    const auto read = customTokenOf(written, written.size());
    if (sent.isEmpty() ? read.has_value() : read != sent)
        fail("a written answer's token reads back as another", written);
    if (customTokenOf(written, written.size() - 1))
        fail("a token from an answer over the bound", written);
    return 0;
}
