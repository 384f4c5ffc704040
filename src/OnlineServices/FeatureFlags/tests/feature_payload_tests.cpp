#include "OnlineServices/FeatureFlags/feature_payload.h"
#include "OnlineServiceStandIns/feature_flags_fake.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace Platform {
namespace {

using Kind = FeatureFlagClientError::Kind;
using ServiceFakes::FeatureFlagsFake;

const QJsonObject kFeatures{{QStringLiteral("macos_grammar_polish_enabled"), QJsonObject{{"defaultValue", true}}}};

QByteArray encryptedDocument(const QJsonObject& features, const QString& key)
{
    const QString sealed = FeatureFlagsFake::encrypt(QJsonDocument(features).toJson(QJsonDocument::Compact), key);
    return QJsonDocument(QJsonObject{{"status", 200}, {"features", QJsonObject()}, {"encryptedFeatures", sealed}})
        .toJson(QJsonDocument::Compact);
}

std::optional<Kind> failure(const std::variant<QJsonObject, FeatureFlagClientError>& result)
{
    if (const auto* error = std::get_if<FeatureFlagClientError>(&result))
        return error->kind();
    return std::nullopt;
}

TEST(FeaturePayloadTest, PlainDocument)
{
    const auto result = parseFeaturePayload(R"({"status":200,"features":{"a":{"defaultValue":1}},"dateUpdated":"x"})",
                                            QString());
    ASSERT_TRUE(std::holds_alternative<QJsonObject>(result));
    EXPECT_EQ(std::get<QJsonObject>(result).value("a").toObject().value("defaultValue"), QJsonValue(1));
}

TEST(FeaturePayloadTest, EncryptedDocumentOpensOnlyWithItsKey)
{
    const QString key = FeatureFlagsFake::makeKey();
    const QByteArray body = encryptedDocument(kFeatures, key);

    const auto opened = parseFeaturePayload(body, key);
    ASSERT_TRUE(std::holds_alternative<QJsonObject>(opened));
    EXPECT_EQ(std::get<QJsonObject>(opened), kFeatures);

    EXPECT_EQ(failure(parseFeaturePayload(body, FeatureFlagsFake::makeKey())), Kind::decryptionFailed);
    EXPECT_EQ(failure(parseFeaturePayload(body, QString())), Kind::missingDecryptionKey);
    EXPECT_EQ(failure(parseFeaturePayload(body, QStringLiteral("not base64!"))), Kind::decryptionFailed);
    EXPECT_EQ(failure(parseFeaturePayload(body, QString::fromLatin1(QByteArray(32, 'k').toBase64()))),
              Kind::decryptionFailed);
}

TEST(FeaturePayloadTest, MalformedDocumentsAreRefusedWhole)
{
    const QString key = FeatureFlagsFake::makeKey();
    const QByteArray good = encryptedDocument(kFeatures, key);
    const QString sealed = QJsonDocument::fromJson(good).object().value("encryptedFeatures").toString();
    const QString iv = sealed.section(QLatin1Char('.'), 0, 0);
    const QString data = sealed.section(QLatin1Char('.'), 1, 1);
    auto withEncrypted = [](const QString& text) {
        return QJsonDocument(QJsonObject{{"status", 200}, {"encryptedFeatures", text}}).toJson(QJsonDocument::Compact);
    };

    const struct
    {
        const char* name;
        QByteArray body;
        Kind kind;
    } cases[] = {
        {"empty body", "", Kind::malformedPayload},
        {"HTML page", "<!DOCTYPE html><html><body>Sign in</body></html>", Kind::malformedPayload},
        {"truncated JSON", R"({"status":200,"features":{"a":{"defaultV)", Kind::malformedPayload},
        {"top-level list", R"([{"features":{}}])", Kind::malformedPayload},
        {"no features", R"({"status":200})", Kind::malformedPayload},
        {"features as a list", R"({"status":200,"features":[1,2]})", Kind::malformedPayload},
        {"features as text", R"({"status":200,"features":"{}"})", Kind::malformedPayload},
        {"a feature that is not an object", R"({"features":{"a":true}})", Kind::malformedPayload},
        {"error body with a failing status", R"({"status":400,"error":"Invalid API key"})", Kind::malformedPayload},
        {"error body beside features", R"({"features":{},"error":"Invalid API key"})", Kind::malformedPayload},
        {"status as text", R"({"status":"200","features":{}})", Kind::malformedPayload},
        {"encrypted features as a number", R"({"encryptedFeatures":12})", Kind::malformedPayload},
        {"no dot", withEncrypted(iv + data), Kind::decryptionFailed},
        {"two dots", withEncrypted(iv + "." + data + "." + data), Kind::decryptionFailed},
        {"vector not base64", withEncrypted("%%%." + data), Kind::decryptionFailed},
        {"short vector", withEncrypted(QString::fromLatin1(QByteArray(8, 'v').toBase64()) + "." + data),
         Kind::decryptionFailed},
        {"cipher text cut", withEncrypted(iv + "." + data.left(data.size() / 2)), Kind::decryptionFailed},
        {"other vector", withEncrypted(QString::fromLatin1(QByteArray(16, 'v').toBase64()) + "." + data),
         Kind::decryptionFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(parseFeaturePayload(c.body, key)), c.kind) << c.name;
}

TEST(FeaturePayloadTest, OpenedTextThatIsNotFeaturesIsRefused)
{
    const QString key = FeatureFlagsFake::makeKey();
    const auto sealedText = [&](const QByteArray& plain) {
        return QJsonDocument(QJsonObject{{"encryptedFeatures", FeatureFlagsFake::encrypt(plain, key)}}).toJson();
    };
    EXPECT_EQ(failure(parseFeaturePayload(sealedText("not json"), key)), Kind::decryptionFailed);
    EXPECT_EQ(failure(parseFeaturePayload(sealedText(R"({"a":1})"), key)), Kind::malformedPayload);
    EXPECT_FALSE(failure(parseFeaturePayload(sealedText("{}"), key)));
}

} // namespace
} // namespace Platform
