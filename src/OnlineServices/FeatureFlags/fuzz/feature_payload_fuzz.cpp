// Any bytes as the body of the features endpoint, read with a fixed key: either the features map
// (every feature an object) or a typed refusal. Accepted features read back the same when the
// service sends them again, plain or sealed with the key.
#include "OnlineServices/FeatureFlags/feature_payload.h"
#include "fuzz_cipher.h"

#include <QJsonDocument>

#include <cstdint>

using namespace Platform;
using Kind = FeatureFlagClientError::Kind;

namespace {

void expectSame(const QByteArray& body, const QJsonObject& features)
{
    const auto again = parseFeaturePayload(body, FuzzCipher::keyBase64());
    const auto* object = std::get_if<QJsonObject>(&again);
    if (!object || *object != features)
        FuzzCipher::fail("accepted features do not read back", body);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto result = parseFeaturePayload(body, FuzzCipher::keyBase64());
    if (const auto* error = std::get_if<FeatureFlagClientError>(&result)) {
        if (error->kind() != Kind::malformedPayload && error->kind() != Kind::decryptionFailed)
            FuzzCipher::fail("refused with an unexpected kind", body);
        if (error->message().isEmpty())
            FuzzCipher::fail("refused without a message", body);
        return 0;
    }
    const QJsonObject& features = std::get<QJsonObject>(result);
    for (auto it = features.begin(); it != features.end(); ++it) {
        if (!it.value().isObject())
            FuzzCipher::fail("accepted a feature that is not an object", body);
    }
    const QByteArray compact = QJsonDocument(features).toJson(QJsonDocument::Compact);
    expectSame(QJsonDocument(QJsonObject{{QStringLiteral("status"), 200}, {QStringLiteral("features"), features}})
                   .toJson(QJsonDocument::Compact),
               features);
    expectSame(QJsonDocument(QJsonObject{{QStringLiteral("status"), 200},
                                         {QStringLiteral("features"), QJsonObject()},
                                         {QStringLiteral("encryptedFeatures"), FuzzCipher::seal(compact)}})
                   .toJson(QJsonDocument::Compact),
               features);
    return 0;
}
