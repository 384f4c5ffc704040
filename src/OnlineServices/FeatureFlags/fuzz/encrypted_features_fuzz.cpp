// Any bytes as the features the service seals with the key, so the fuzzer reaches the reading of
// the opened text. Opened text that is a JSON object of objects is exactly the features; a JSON
// object holding anything else is a malformed document; anything else did not open.
#include "OnlineServices/FeatureFlags/feature_payload.h"
#include "fuzz_cipher.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cstdint>

using namespace Platform;
using Kind = FeatureFlagClientError::Kind;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray plain(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("status"), 200},
                                                      {QStringLiteral("features"), QJsonObject()},
                                                      {QStringLiteral("encryptedFeatures"), FuzzCipher::seal(plain)}})
                                .toJson(QJsonDocument::Compact);
    const auto result = parseFeaturePayload(body, FuzzCipher::keyBase64());

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(plain, &parseError);
    const bool isObject = parseError.error == QJsonParseError::NoError && document.isObject();
    bool allObjects = isObject;
    for (const QJsonValue& feature : document.object())
        allObjects = allObjects && feature.isObject();

    if (const auto* error = std::get_if<FeatureFlagClientError>(&result)) {
        const Kind expected = isObject ? Kind::malformedPayload : Kind::decryptionFailed;
        if (allObjects || error->kind() != expected)
            FuzzCipher::fail("sealed features refused wrongly", plain);
        return 0;
    }
    if (!allObjects || std::get<QJsonObject>(result) != document.object())
        FuzzCipher::fail("sealed features opened into something else", plain);
    return 0;
}
