// The Google sign-in stand-in's token form. No value is longer than the form written out in escapes (a stray '%' reads
// back as "%25"), a value is read only under its name, and a form written the way clients write it, from values taken
// from the input, reads back as those values.
#include "OnlineServiceStandIns/request_bodies_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <QList>
#include <QUrl>

#include <cstdint>

namespace {

using Platform::ServiceFakes::AuthorizationCodeForm;
using Platform::ServiceFakes::readAuthorizationCodeForm;

[[noreturn]] void fail(const char* what, const QByteArray& input)
{
    fdn::fuzz::failWithBytes(what, input);
}

QList<QString> valuesOf(const AuthorizationCodeForm& form)
{
    return {form.grantType, form.clientId, form.clientSecret, form.code, form.redirectUri, form.codeVerifier};
}

// What a client puts in a form: no control characters and, as Qt's decoder leaves some of
// them escaped, no code points outside the basic plane or kept out of interchange.
QString formText(const QString& text)
{
    QString kept;
    for (const QChar c : text)
        if ((c.unicode() >= 0x20 || c == QLatin1Char('\n')) && c.unicode() != 0x7f && !c.isSurrogate()
            && !c.isNonCharacter())
            kept += c;
    return kept;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    static const QList<QByteArray> names{"grant_type", "client_id",    "client_secret",
                                         "code",       "redirect_uri", "code_verifier"};

    const QList<QString> values = valuesOf(readAuthorizationCodeForm(input));
    const QByteArray decoded = QByteArray::fromPercentEncoding(input);
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (values[i].size() > 3 * input.size())
            fail("a value longer than the form", input);
        if (!values[i].isEmpty() && !input.contains(QByteArray(names[i] + '='))
            && !decoded.contains(QByteArray(names[i] + '=')))
            fail("a value read without its name", input);
    }

    // The input's lines as the values, in the order above.
    QList<QString> sent = formText(QString::fromUtf8(input)).split(QLatin1Char('\n'));
    sent.resize(names.size());
    QByteArray written;
    for (qsizetype i = 0; i < names.size(); ++i)
        written += (i ? "&" : "") + names[i] + '=' + QUrl::toPercentEncoding(sent[i]);
    if (valuesOf(readAuthorizationCodeForm(written)) != sent)
        fail("a client's token form read as another", written);
    return 0;
}
