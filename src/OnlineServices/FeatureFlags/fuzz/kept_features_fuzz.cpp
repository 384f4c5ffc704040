// Any bytes as the feature-flags client's kept file, and as the answer it keeps. A kept file is
// taken only for its own client key and then holds features (each an object) that keep and read
// back the same, with the same time; any answer kept is read back exactly when the endpoint's
// reader takes it, as the same features.
#include "OnlineServices/FeatureFlags/feature_payload.h"
#include "OnlineServices/FeatureFlags/growth_book_client_p.h"
#include "fuzz_cipher.h"

#include <QJsonDocument>

#include <cstdint>

using namespace Platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString clientKey = QStringLiteral("sdk-fuzz");

    if (const auto kept = readKeptFeatures(input, clientKey, FuzzCipher::keyBase64())) {
        for (auto it = kept->features.begin(); it != kept->features.end(); ++it)
            if (!it.value().isObject())
                FuzzCipher::fail("kept a feature that is not an object", input);
        if (readKeptFeatures(input, QStringLiteral("sdk-other"), FuzzCipher::keyBase64()))
            FuzzCipher::fail("took another client key's file", input);
        const QByteArray answer =
            QJsonDocument(QJsonObject{{QStringLiteral("features"), kept->features}}).toJson(QJsonDocument::Compact);
        const QDateTime savedAt = kept->fetchedAt.isValid() ? kept->fetchedAt
                                                            : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
        const auto again = readKeptFeatures(keptFeaturesFile(clientKey, savedAt, answer), clientKey,
                                            FuzzCipher::keyBase64());
        if (!again || again->features != kept->features || again->fetchedAt != savedAt)
            FuzzCipher::fail("kept features do not read back", input);
    }

    const QDateTime savedAt = QDateTime::fromMSecsSinceEpoch(1767000000123, Qt::UTC);
    const auto kept = readKeptFeatures(keptFeaturesFile(clientKey, savedAt, input), clientKey, FuzzCipher::keyBase64());
    const auto fetched = parseFeaturePayload(QString::fromUtf8(input).toUtf8(), FuzzCipher::keyBase64());
    const auto* features = std::get_if<QJsonObject>(&fetched);
    if (kept.has_value() != (features != nullptr))
        FuzzCipher::fail(kept ? "kept an answer the endpoint's reader refuses" : "lost an answer it took", input);
    if (kept && (kept->features != *features || kept->fetchedAt != savedAt))
        FuzzCipher::fail("a kept answer reads back as another", input);
    return 0;
}
