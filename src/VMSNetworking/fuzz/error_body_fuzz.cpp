// The first two bytes are the HTTP status of a failed answer, the rest its body. Any body yields a
// failed-request error; a body that is not a JSON object keeps the HTTP status and is the
// description as text when it is UTF-8, else there is none.
#include "Foundation/fuzz/fuzz_support.h"
#include "Foundation/json.h"
#include "VMSNetworking/catalogue_http_service.h"

#include <QCoreApplication>

#include <cstdint>

namespace {

using fdn::fuzz::fail;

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
    using VMSNetworking::HTTPService;
    const int status = 100 + (data[0] << 8 | data[1]) % 500;
    const QByteArray body(reinterpret_cast<const char*>(data) + 2, static_cast<qsizetype>(size - 2));
    const HTTPService::RequestError error = HTTPService::errorFor(status, body);
    if (error.errorCase() != HTTPService::RequestError::Case::requestFailed)
        fail("not a failed request", body);
    if (error.localizedDescription() != error.description())
        fail("user-facing text differs from the description", body);
    const std::optional<QJsonValue> parsed = fdn::parseJson(body);
    if (parsed && parsed->isObject())
        return 0;
    if (error.statusCode() != status)
        fail("status not taken from the answer", body);
    const QString text = QString::fromUtf8(body);
    const bool utf8 = text.toUtf8() == body;
    if (utf8 && error.description() != text)
        fail("UTF-8 body is not the description", body);
    if (!utf8 && error.description())
        fail("a description from a body that is not UTF-8", body);
    return 0;
}
