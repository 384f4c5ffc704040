// Any bytes as the report-ingest service's answer. An accepted one names its delivery only when
// it is a text of the answer's object beside its status and report; a refused one is logged as
// one line of at most 512 characters of whole characters, and nothing for bytes that are not
// UTF-8.
#include "ProblemReports/report_ingest_client.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>

using namespace vorela;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString delivery = ReportIngestClient::acceptedDelivery(body);
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    const bool named = object.value(QStringLiteral("status")).isString()
        && object.value(QStringLiteral("report_id")).isString()
        && object.value(QStringLiteral("slack_delivery")).isString();
    if (named && delivery != object.value(QStringLiteral("slack_delivery")).toString())
        fdn::fuzz::failWithBytes("the delivery named is not the one read", body);
    if (!named && delivery != QLatin1String("unknown"))
        fdn::fuzz::failWithBytes("a delivery is read from an answer that does not name it", body);

    const QString text = ReportIngestClient::refusalText(body);
    if (text.size() > 512 || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        fdn::fuzz::failWithBytes("the refusal is not one short line", body);
    if (!text.isValidUtf16())
        fdn::fuzz::failWithBytes("the refusal's line cuts a character in two", body);
    if (!text.isEmpty() && QString::fromUtf8(body).toUtf8() != body)
        fdn::fuzz::failWithBytes("bytes that are not UTF-8 are logged", body);
    return 0;
}
