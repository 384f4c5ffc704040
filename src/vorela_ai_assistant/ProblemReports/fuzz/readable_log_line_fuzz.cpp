// Any bytes as one line of a JSON-lines log, as the problem report's readable log shows it: a
// record is shown only when its "t" is a number, and then its line begins with that time as a
// date and holds the record's message.
#include "ProblemReports/support_bundle_builder.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>

using namespace vorela;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray line(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QByteArray> readable = SupportBundleBuilder::readableLogLine(line);
    const QJsonObject record = QJsonDocument::fromJson(line).object();
    if (!readable)
        return 0;
    if (!record.value(QStringLiteral("t")).isDouble())
        fdn::fuzz::failWithBytes("a record without a numeric time is shown", line);
    const QByteArray date = readable->left(readable->indexOf(' '));
    if (date.size() < 20 || !date.endsWith('Z') || date.indexOf('T') < 0)
        fdn::fuzz::failWithBytes("a shown line does not begin with its date", *readable);
    const QJsonValue message = record.value(QStringLiteral("msg"));
    const QByteArray shownMessage = "] " + message.toString().toUtf8();
    if (message.isString() && !readable->endsWith(shownMessage))
        fdn::fuzz::failWithBytes("a shown line does not end with its message", *readable);
    return 0;
}
