// The identity stand-in's request bodies: its JSON bodies and its refresh form. A body gives an
// object only when it is one, and that object reads back from its own text; the refresh form is
// refused without grant_type=refresh_token, and a form written the way clients write it, from a
// token taken from the input, reads back as that token.
#include "OnlineServiceStandIns/request_bodies_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <QJsonParseError>
#include <QUrl>

#include <cstdint>

namespace {

using Platform::ServiceFakes::readRefreshForm;
using Platform::ServiceFakes::requestObject;

[[noreturn]] void fail(const char* what, const QByteArray& input)
{
    fdn::fuzz::failWithBytes(what, input);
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

    const QJsonObject object = requestObject(input);
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(input, &parse);
    if (!object.isEmpty() && (parse.error != QJsonParseError::NoError || !document.isObject()))
        fail("an object from a body that is not one", input);
    if (requestObject(QJsonDocument(object).toJson(QJsonDocument::Compact)) != object)
        fail("an object that does not read back from its text", input);

    const auto form = readRefreshForm(input);
    if (form.refreshGrant && !input.contains("grant_type="))
        fail("a refresh taken without its grant type", input);
    if (form.refreshToken.size() > 3 * input.size())
        fail("a token longer than the form", input);

    const QString token = formText(QString::fromUtf8(input));
    const QByteArray written = "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(token);
    const auto read = readRefreshForm(written);
    if (!read.refreshGrant || read.refreshToken != token)
        fail("a client's refresh form read as another", written);
    if (readRefreshForm("grant_type=password&refresh_token=" + QUrl::toPercentEncoding(token)).refreshGrant)
        fail("a refresh taken with another grant type", input);
    return 0;
}
