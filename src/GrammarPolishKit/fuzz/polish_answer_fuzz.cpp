// The rewrite service's answer as the grammar polish client reads it. It is taken exactly when it
// is a JSON object whose "text" is text and whose "verdict" and "title", when there and not null,
// are text too; what is taken holds those very values.
#include "GrammarPolishKit/grammar_polish_transform.h"

#include "Foundation/fuzz/fuzz_support.h"
#include "Foundation/json.h"

#include <cstdint>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& input)
{
    fdn::fuzz::failWithBytes(what, input);
}

// The optional text at `key`: none when absent or null, nothing at all when of another type.
std::optional<std::optional<QString>> optionalText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return std::optional<QString>();
    if (!value.isString())
        return std::nullopt;
    return std::optional<QString>(value.toString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto decoded = GrammarPolishKit::GrammarPolishTransformResponse::decode(body);
    const std::optional<QJsonValue> parsed = fdn::parseJson(body);
    if (!parsed || !parsed->isObject()) {
        if (decoded)
            fail("took an answer that is no JSON object", body);
        return 0;
    }
    const QJsonObject object = parsed->toObject();
    const QJsonValue text = object.value(QLatin1String("text"));
    const auto verdict = optionalText(object, "verdict");
    const auto title = optionalText(object, "title");
    const bool expected = text.isString() && verdict && title;
    if (decoded.has_value() != expected)
        fail(decoded ? "took an answer of the wrong types" : "refused a well-formed answer", body);
    if (decoded && (decoded->text != text.toString() || decoded->verdict != *verdict || decoded->title != *title))
        fail("took other values than the answer holds", body);
    return 0;
}
