// The settings service's answer (the first byte picks the HTTP status), as the analytics client
// takes it: an error status, an answer over the limit and one that is no JSON object are refused
// with their reason; a settings object taken is kept in the settings file and reads back from it
// as the same object.
#include "OnlineServices/ProductAnalytics/segment_analytics_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <QJsonDocument>

#include <cstdint>

namespace {

constexpr qint64 maxBytes = 2048;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const int statuses[] = {200, 204, 299, 304, 404, 429, 500, 0, 199};
    fdn::HttpResponse response;
    response.status = statuses[data[0] % std::size(statuses)];
    response.body = QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    QString failure;
    const std::optional<QJsonObject> settings = Platform::detail::readSettingsAnswer(response, maxBytes, failure);
    if (!response.isSuccess() || response.body.size() > maxBytes) {
        if (settings)
            fdn::fuzz::failWithBytes("took the settings of an error status or an answer over the limit", response.body);
        const QString expected = response.isSuccess() ? QStringLiteral("answer over %1 bytes").arg(maxBytes)
                                                      : QStringLiteral("status %1").arg(response.status);
        if (failure != expected)
            fdn::fuzz::fail("refused with another reason", failure);
        return 0;
    }
    if (!settings) {
        if (failure != QLatin1String("not a JSON object"))
            fdn::fuzz::fail("refused with another reason", failure);
        if (QJsonDocument::fromJson(response.body).isObject())
            fdn::fuzz::failWithBytes("refused a JSON object", response.body);
        return 0;
    }
    if (!failure.isEmpty())
        fdn::fuzz::fail("took the settings and gave a reason", failure);
    if (!fdn::fuzz::wellFormed(*settings))
        return 0;
    const QByteArray stored = QJsonDocument(*settings).toJson(QJsonDocument::Compact);
    const QJsonDocument reread = QJsonDocument::fromJson(stored);
    if (!reread.isObject() || reread.object() != *settings)
        fdn::fuzz::failWithBytes("the kept settings read back as others", stored);
    return 0;
}
