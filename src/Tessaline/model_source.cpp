#include "Tessaline/model_source.h"

#include "Tessaline/framework_log.h"

#include "Foundation/bundle.h"
#include "Foundation/user_defaults.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QStringList>
#include <QUuid>

#include <array>
#include <mutex>

namespace Tessaline {

namespace {

struct CatalogueEntry
{
    const char* raw;
    const char* token;
};

constexpr std::array<CatalogueEntry, 8> catalogue{{
    {"vyx_melgan_15", "6a2e5f93-d7c4-4e08-95bb-3f0d6a71e4c7"},
    {"vyx_tacotron2_quan", "5e0c9a71-2d3b-4f6e-9c1a-7b5d04e2f968"},
    {"fastspeech2_quan", "d5a07e39-4c1f-4b82-a6d0-e93b2f7c084d"},
    {"quorvel_quan_jul15", "7f3a0c15-e2d8-4b96-8a07-c4e9b16d5f32"},
    {"mb_melgan", "c07e2d58-6f1a-4b39-a4d6-0e8b73f1c25a"},
    {"vctk_v2_dr", "9d4f0b26-a5e7-4c13-b7f2-e61a5c08d394"},
    {"acoustic_model", "e8c1d4a6-0b9f-4a75-b6e3-52f7c9d0a81e"},
    {"brevard_decoder_model_encrypted", "2b9e4d07-c6a3-4f51-9e8d-a0c7f35b1e64"},
}};

bool isEncrypted(MLModelName name)
{
    return name == MLModelName::vitsAcousticModel || name == MLModelName::vitsVocoderModel;
}

std::mutex& folderMutex()
{
    static std::mutex mutex;
    return mutex;
}
QString& supportOverride()
{
    static QString folder;
    return folder;
}

QString digestText(const QByteArray& bytes)
{
    return QStringLiteral("SHA256 digest: ")
        + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Download URLs carry their token in the query, which must not reach the log.
QString withoutQuery(const QString& text)
{
    const auto query = text.indexOf(QLatin1Char('?'));
    const auto fragment = text.indexOf(QLatin1Char('#'));
    const auto cut = query < 0 ? fragment : (fragment < 0 ? query : std::min(query, fragment));
    return cut < 0 ? text : text.left(cut + 1) + QStringLiteral("…");
}

} // namespace

QString rawValue(MLModelName name)
{
    return QLatin1String(catalogue[static_cast<size_t>(name)].raw);
}

std::optional<MLModelName> modelNameFromRawValue(const QString& raw)
{
    for (size_t i = 0; i < catalogue.size(); ++i) {
        if (raw == QLatin1String(catalogue[i].raw))
            return static_cast<MLModelName>(i);
    }
    return std::nullopt;
}

std::array<QString, 8> defaultModelDownloadTokens()
{
    std::array<QString, 8> tokens;
    for (size_t i = 0; i < catalogue.size(); ++i)
        tokens[i] = QLatin1String(catalogue[i].token);
    return tokens;
}

namespace {

QString setting(const fdn::UserDefaults& defaults, const QString& defaultsKey, const QString& buildKey,
                const QString& builtIn)
{
    if (const auto chosen = defaults.string(defaultsKey); chosen && !chosen->isEmpty())
        return *chosen;
    if (const auto built = fdn::Bundle::optionalConfigValue(buildKey); built && !built->isEmpty())
        return *built;
    return builtIn;
}

} // namespace

ModelStorageSettings ModelStorageSettings::resolved(const fdn::UserDefaults& defaults)
{
    ModelStorageSettings settings;
    settings.host = setting(defaults, hostDefaultsKey(), hostBuildKey(), QString());
    settings.bucket = setting(defaults, bucketDefaultsKey(), bucketBuildKey(), QString());
    for (size_t i = 0; i < catalogue.size(); ++i) {
        const auto name = static_cast<MLModelName>(i);
        settings.tokens[i] = setting(defaults, tokenDefaultsKey(name), tokenBuildKey(name), settings.tokens[i]);
    }
    return settings;
}

QString ModelStorageSettings::hostBuildKey()
{
    return QStringLiteral("ML_STORAGE_HOST");
}
QString ModelStorageSettings::bucketBuildKey()
{
    return QStringLiteral("ML_STORAGE_BUCKET");
}
QString ModelStorageSettings::tokenBuildKey(MLModelName name)
{
    return QStringLiteral("ML_DOWNLOAD_TOKEN_") + rawValue(name).toUpper();
}
QString ModelStorageSettings::hostDefaultsKey()
{
    return QStringLiteral("com.vorela.tessaline.modelStorageHost");
}
QString ModelStorageSettings::bucketDefaultsKey()
{
    return QStringLiteral("com.vorela.tessaline.modelStorageBucket");
}
QString ModelStorageSettings::tokenDefaultsKey(MLModelName name)
{
    return QStringLiteral("com.vorela.tessaline.modelDownloadToken.") + rawValue(name);
}

std::optional<QUrl> url(MLModelName name, const ModelStorageSettings& storage)
{
    const bool encrypted = isEncrypted(name);
    const QString folder = encrypted ? QStringLiteral("encryptedMLModels") : QStringLiteral("mlModels");
    const QString extension = encrypted ? QStringLiteral(".dat") : QStringLiteral(".tflite");
    const QString text = QStringLiteral("https://") + storage.host + QStringLiteral("/v0/b/") + storage.bucket
        + QStringLiteral("/o/") + folder + QStringLiteral("%2F") + rawValue(name) + extension
        + QStringLiteral("?alt=media&token=") + storage.tokens[static_cast<size_t>(name)];
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty()) {
        logFault((encrypted ? QStringLiteral("MLModelName: Invalid URL format for encrypted model ")
                            : QStringLiteral("MLModelName: Invalid URL format for model "))
                 + rawValue(name));
        return std::nullopt;
    }
    return parsed;
}

QString modelsFolder()
{
    QString base;
    {
        std::lock_guard lock(folderMutex());
        base = supportOverride();
    }
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + QStringLiteral("/Vorela/MLModels");
}

void setApplicationSupportFolderForTesting(const QString& folder)
{
    std::lock_guard lock(folderMutex());
    supportOverride() = folder;
}

std::optional<QUrl> MLModelSource::sourceURL() const
{
    if (const auto* catalogued = std::get_if<Catalogued>(&m_value))
        return Tessaline::url(catalogued->name, catalogued->storage);
    if (const auto* direct = std::get_if<QUrl>(&m_value))
        return *direct;
    if (const auto* text = std::get_if<QString>(&m_value)) {
        const QUrl parsed(*text, QUrl::StrictMode);
        if (!parsed.isValid() || text->isEmpty() || parsed.scheme().isEmpty()) {
            logFault(QStringLiteral("MLModelSource: Invalid URL string: ") + withoutQuery(*text));
            return std::nullopt;
        }
        return parsed;
    }
    const auto& resource = std::get<Bundle>(m_value);
    if (!QCoreApplication::instance())
        return std::nullopt;
    const QString path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + resource.filename
        + QLatin1Char('.') + resource.extension;
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return QUrl::fromLocalFile(path);
}

std::optional<QUrl> MLModelSource::downloadURL() const
{
    const auto source = sourceURL();
    if (!source) {
        logError(QStringLiteral("MLModelSource: Cannot create download URL - invalid direct access URL"));
        return std::nullopt;
    }
    QUrl rebuilt = *source;
    rebuilt.setFragment(QString());
    if (!rebuilt.isValid())
        return source;
    return rebuilt;
}

QString MLModelSource::contentHash() const
{
    const auto source = sourceURL();
    if (!source) {
        logFault(QStringLiteral("MLModelSource: Cannot create hash - invalid URL or encoding failure"));
        const QString fallback = QStringLiteral("invalid-url-")
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        return digestText(fallback.toUtf8());
    }
    return digestText(source->toString(QUrl::FullyEncoded).toUtf8());
}

QString MLModelSource::localFilePath() const
{
    return modelsFolder() + QLatin1Char('/') + contentHash();
}

size_t qHash(const MLModelSource& source, size_t seed)
{
    return qHash(source.contentHash(), seed);
}

QString joinedSourceHashes(const std::vector<MLModelSource>& sources)
{
    QStringList hashes;
    for (const auto& source : sources)
        hashes.append(source.contentHash());
    return hashes.join(QLatin1Char('|'));
}

} // namespace Tessaline
