// The JSON bodies the analytics collector and the install attribution stand-ins keep. A body
// gives an object only when it is one, that object reads back from its own text, and a batch is
// taken only when its "batch" is an array, whatever else the object holds.
#include "OnlineServiceStandIns/request_bodies_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <QJsonArray>
#include <QJsonParseError>

#include <cstdint>

namespace {

using Platform::ServiceFakes::isAnalyticsBatch;
using Platform::ServiceFakes::requestObject;

[[noreturn]] void fail(const char* what, const QByteArray& input)
{
    fdn::fuzz::failWithBytes(what, input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QJsonObject body = requestObject(input);
    QJsonParseError parse{};
    const QJsonDocument document = QJsonDocument::fromJson(input, &parse);
    if (!body.isEmpty() && (parse.error != QJsonParseError::NoError || !document.isObject()))
        fail("an object from a body that is not one", input);
    if (requestObject(QJsonDocument(body).toJson(QJsonDocument::Compact)) != body)
        fail("an object that does not read back from its text", input);
    if (isAnalyticsBatch(body) != body.value(QStringLiteral("batch")).isArray())
        fail("a batch taken or refused against its \"batch\"", input);

    // The input's object inside a batch is taken; the batch replaced by the object is not.
    QJsonObject batch = body;
    batch.insert(QStringLiteral("batch"), QJsonArray{body});
    if (!isAnalyticsBatch(requestObject(QJsonDocument(batch).toJson(QJsonDocument::Compact))))
        fail("a batch refused", input);
    batch.insert(QStringLiteral("batch"), body);
    if (isAnalyticsBatch(requestObject(QJsonDocument(batch).toJson(QJsonDocument::Compact))))
        fail("a batch that is no array taken", input);
    return 0;
}
