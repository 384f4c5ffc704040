// The request bodies the report-ingest, transcript-diff, voice catalogue and web sign-in
// stand-ins read themselves. A capture is named only by a text; an acceptance always reads as
// one, giving back the report's id as it came; scopes come only from an array, one a member; the
// token exchange is taken only for exactly the project asked, and never for another project.
#include "OnlineServiceStandIns/request_bodies_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <cstdint>

using namespace Platform::ServiceFakes;
using fdn::fuzz::failWithBytes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QJsonObject object = requestObject(body);

    const std::optional<QString> capture = captureIdOf(body);
    if (capture.has_value() != object.value(QStringLiteral("capture_id")).isString())
        failWithBytes("a capture is named by what is not a text", body);

    const QJsonObject accepted = requestObject(reportAcceptance(body));
    if (accepted.value(QStringLiteral("status")).toString() != QLatin1String("accepted")
        || accepted.value(QStringLiteral("report_id")) != object.value(QStringLiteral("report_id")))
        failWithBytes("the acceptance does not give back the report's id", body);

    const std::optional<QStringList> scopes = requestedScopes(body);
    const QJsonValue asked = object.value(QStringLiteral("scopes"));
    if (scopes.has_value() != asked.isArray())
        failWithBytes("scopes read from what is not an array", body);
    if (scopes && scopes->size() != asked.toArray().size())
        failWithBytes("scopes lost or made up", body);

    const QString project = QStringLiteral("vorela-test");
    if (isProjectExchange(body, project)
        && (object.size() != 1 || object.value(QStringLiteral("projectId")).toString() != project))
        failWithBytes("an exchange is taken for another body", body);
    if (isProjectExchange(body, QStringLiteral("another-project")))
        failWithBytes("an exchange is taken for another project", body);
    return 0;
}
