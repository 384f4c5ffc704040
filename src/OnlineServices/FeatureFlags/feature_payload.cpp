#include "OnlineServices/FeatureFlags/feature_payload.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <openssl/evp.h>

#include <memory>

namespace Platform {
namespace {

using Kind = FeatureFlagClientError::Kind;

FeatureFlagClientError malformed(const QString& why)
{
    return FeatureFlagClientError(Kind::malformedPayload, why);
}

std::optional<QByteArray> strictBase64(const QString& text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

// Every feature must be an object; anything else means we are not reading a features map.
std::optional<FeatureFlagClientError> checkFeatures(const QJsonObject& features)
{
    for (auto it = features.begin(); it != features.end(); ++it) {
        if (!it.value().isObject())
            return malformed(QStringLiteral("a feature definition is not an object"));
    }
    return std::nullopt;
}

std::variant<QJsonObject, FeatureFlagClientError> decryptFeatures(const QString& encrypted, const QString& keyBase64)
{
    if (keyBase64.isEmpty())
        return FeatureFlagClientError(Kind::missingDecryptionKey,
                                      QStringLiteral("encrypted features and no key configured"));
    const auto key = strictBase64(keyBase64);
    if (!key || key->size() != 16)
        return FeatureFlagClientError(Kind::decryptionFailed,
                                      QStringLiteral("the configured key is not 128 bits of base64"));
    const qsizetype dot = encrypted.indexOf(QLatin1Char('.'));
    if (dot <= 0 || encrypted.indexOf(QLatin1Char('.'), dot + 1) >= 0)
        return FeatureFlagClientError(Kind::decryptionFailed,
                                      QStringLiteral("encrypted features not in <iv>.<data> form"));
    const auto iv = strictBase64(encrypted.left(dot));
    const auto data = strictBase64(encrypted.mid(dot + 1));
    if (!iv || iv->size() != 16 || !data || data->isEmpty())
        return FeatureFlagClientError(Kind::decryptionFailed, QStringLiteral("encrypted features not valid base64"));
    const auto plain = decryptAes128Cbc(*key, *iv, *data);
    if (!plain)
        return FeatureFlagClientError(Kind::decryptionFailed, QStringLiteral("the key did not open the features"));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*plain, &error);
    // A wrong key passes the padding check now and then; the text behind it is never JSON.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return FeatureFlagClientError(Kind::decryptionFailed,
                                      QStringLiteral("the opened features are not a JSON object"));
    return document.object();
}

} // namespace

std::optional<QByteArray> decryptAes128Cbc(const QByteArray& key, const QByteArray& iv, const QByteArray& cipherText)
{
    if (key.size() != 16 || iv.size() != 16 || cipherText.isEmpty() || cipherText.size() % 16 != 0)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        return std::nullopt;
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(iv.constData()))
        != 1)
        return std::nullopt;
    QByteArray plain(cipherText.size() + 16, Qt::Uninitialized);
    int written = 0;
    if (EVP_DecryptUpdate(context.get(), reinterpret_cast<unsigned char*>(plain.data()), &written,
                          reinterpret_cast<const unsigned char*>(cipherText.constData()), int(cipherText.size()))
        != 1)
        return std::nullopt;
    int last = 0;
    if (EVP_DecryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &last) != 1)
        return std::nullopt;
    plain.truncate(written + last);
    return plain;
}

std::variant<QJsonObject, FeatureFlagClientError> parseFeaturePayload(const QByteArray& body,
                                                                      const QString& decryptionKeyBase64)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return malformed(QStringLiteral("not JSON: ") + error.errorString());
    if (!document.isObject())
        return malformed(QStringLiteral("not a JSON object"));
    const QJsonObject root = document.object();

    // The service answers errors as {"status": 4xx, "error": "..."}, sometimes with a 200.
    const QJsonValue status = root.value(QLatin1String("status"));
    if (!status.isUndefined() && (!status.isDouble() || status.toDouble() < 200 || status.toDouble() >= 300))
        return malformed(QStringLiteral("the document reports a failure"));
    if (root.contains(QLatin1String("error")))
        return malformed(QStringLiteral("the document reports a failure"));

    const QJsonValue encrypted = root.value(QLatin1String("encryptedFeatures"));
    if (!encrypted.isUndefined() && !encrypted.isNull()) {
        if (!encrypted.isString())
            return malformed(QStringLiteral("encryptedFeatures is not text"));
        auto opened = decryptFeatures(encrypted.toString(), decryptionKeyBase64);
        if (const auto* features = std::get_if<QJsonObject>(&opened)) {
            if (auto problem = checkFeatures(*features))
                return *problem;
        }
        return opened;
    }

    const QJsonValue features = root.value(QLatin1String("features"));
    if (!features.isObject())
        return malformed(QStringLiteral("features is missing or not an object"));
    if (auto problem = checkFeatures(features.toObject()))
        return *problem;
    return features.toObject();
}

} // namespace Platform
