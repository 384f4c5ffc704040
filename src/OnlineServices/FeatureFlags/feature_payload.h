#pragma once

// The features document of the flag service's features endpoint:
//     {"status": 200, "features": {...}}                                   plain
//     {"status": 200, "features": {}, "encryptedFeatures": "<iv>.<data>"}  encrypted
// The encrypted form is AES-128-CBC with PKCS#7 padding, the initialisation vector and the
// cipher text each in base64, the key in base64 from the build configuration.

#include "OnlineServices/FeatureFlags/feature_flag_client.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <variant>

namespace Platform {

// The map from feature key to feature definition, or why there is none. A document that is
// not exactly the expected shape is refused whole: nothing of it is applied.
std::variant<QJsonObject, FeatureFlagClientError> parseFeaturePayload(const QByteArray& body,
                                                                      const QString& decryptionKeyBase64);

// The plain text, or nullopt when the key, the vector or the padding is wrong.
std::optional<QByteArray> decryptAes128Cbc(const QByteArray& key, const QByteArray& iv, const QByteArray& cipherText);

} // namespace Platform
