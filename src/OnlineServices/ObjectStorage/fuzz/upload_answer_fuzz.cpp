// The storage service's answer to an upload: the first line is the HTTP status, the rest the
// body. A 401 or 403 is refused with its own code and any other status outside 2xx as unknown;
// a 2xx is taken only when its body is an object naming the stored object, so a portal's page
// is refused, and the service's own description of the object is taken.
#include "OnlineServices/ObjectStorage/object_storage_client_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>

namespace {

using Platform::ObjectStorage::ObjectStorageError;
using Platform::ObjectStorage::uploadAnswerError;

[[noreturn]] void fail(const char* what, const QByteArray& input)
{
    fdn::fuzz::failWithBytes(what, input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype newline = input.indexOf('\n');
    bool number = false;
    const int status = (newline < 0 ? input : input.left(newline)).trimmed().toInt(&number);
    const QByteArray body = newline < 0 ? QByteArray() : input.mid(newline + 1);
    const QString path = QStringLiteral("reports/2026/fuzz-report.zip");

    const auto error = uploadAnswerError(number ? status : 0, body, path);
    const int code = number ? status : 0;
    const bool success = code >= 200 && code < 300;
    if (error && error->description().isEmpty())
        fail("refused without a description", input);
    if (code == 401 && (!error || error->code() != ObjectStorageError::unauthenticated))
        fail("a 401 not refused as unauthenticated", input);
    if (code == 403 && (!error || error->code() != ObjectStorageError::unauthorized))
        fail("a 403 not refused as unauthorized", input);
    if (!success && code != 401 && code != 403 && (!error || error->code() != ObjectStorageError::unknown))
        fail("a failing status not refused as unknown", input);
    if (success) {
        const QJsonObject answer = QJsonDocument::fromJson(body).object();
        const bool names = answer.value(QStringLiteral("name")).toString() == path;
        if (names == error.has_value() || (error && error->code() != ObjectStorageError::unknown))
            fail(names ? "refused the description of the stored object" : "took an answer not naming the object",
                 input);
    }

    // The service's description of the object, with the input's text beside its name.
    const QJsonObject written{{QStringLiteral("kind"), QStringLiteral("storage#object")},
                              {QStringLiteral("name"), path},
                              {QStringLiteral("contentType"), QString::fromUtf8(body)}};
    if (uploadAnswerError(200, QJsonDocument(written).toJson(QJsonDocument::Compact), path))
        fail("refused the service's own description", input);
    return 0;
}
