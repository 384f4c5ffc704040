// Where a model file comes from (built-in catalogue entry, URL, URL text or application resource)
// and where it lives once downloaded: the models folder, one entry per content hash.
#pragma once

#include <QString>
#include <QUrl>

#include <array>
#include <optional>
#include <variant>
#include <vector>

namespace fdn {
class UserDefaults;
}

namespace Tessaline {

enum class MLModelName {
    vyxMelGan15,
    vyxTacotron2Quan,
    fastSpeech2Quan,
    quorvelQuanJul15,
    mbMelGan,
    vctkV2Dr,
    vitsAcousticModel,
    vitsVocoderModel
};

QString rawValue(MLModelName name);
std::optional<MLModelName> modelNameFromRawValue(const QString& raw);

// The built-in download token of each catalogue entry, indexed by `MLModelName`.
std::array<QString, 8> defaultModelDownloadTokens();

// The storage endpoint of the catalogue: host and bucket have no built-in value; the download
// tokens start as the built-in ones and can be replaced per entry.
struct ModelStorageSettings
{
    QString host;
    QString bucket;
    std::array<QString, 8> tokens = defaultModelDownloadTokens();

    // Each value from the user's defaults, else the build configuration, else the built-in one;
    // an empty text counts as absent.
    static ModelStorageSettings resolved(const fdn::UserDefaults& defaults);

    // Build-configuration keys: "ML_STORAGE_HOST", "ML_STORAGE_BUCKET" and
    // "ML_DOWNLOAD_TOKEN_" with the entry's raw value in upper case.
    static QString hostBuildKey();
    static QString bucketBuildKey();
    static QString tokenBuildKey(MLModelName name);
    // User-defaults keys: "com.vorela.tessaline.modelStorageHost", "….modelStorageBucket" and
    // "….modelDownloadToken." with the entry's raw value.
    static QString hostDefaultsKey();
    static QString bucketDefaultsKey();
    static QString tokenDefaultsKey(MLModelName name);
};

// The download location of a catalogue entry, or nothing (logged) when it does not parse.
std::optional<QUrl> url(MLModelName name, const ModelStorageSettings& storage);

// "<Application Support>/Vorela/MLModels": on Linux the user's XDG data folder.
QString modelsFolder();
// Tests: use `folder` in place of the user's data folder (empty restores it).
void setApplicationSupportFolderForTesting(const QString& folder);

class MLModelSource
{
public:
    struct Bundle
    {
        QString filename;
        QString extension;
    };

    // A catalogue entry at the storage it is downloaded from.
    static MLModelSource name(MLModelName name, ModelStorageSettings storage)
    {
        return MLModelSource(Catalogued{name, std::move(storage)});
    }
    static MLModelSource url(QUrl url) { return MLModelSource(std::move(url)); }
    static MLModelSource urlString(QString text) { return MLModelSource(std::move(text)); }
    static MLModelSource bundle(QString filename, QString extension)
    {
        return MLModelSource(Bundle{std::move(filename), std::move(extension)});
    }

    std::optional<QUrl> sourceURL() const;
    std::optional<QUrl> downloadURL() const;
    // "SHA256 digest: " and 64 lowercase hex digits of the source URL's text.
    QString contentHash() const;
    // The model's entry in the models folder (a file or an unpacked folder), as a local path.
    QString localFilePath() const;
    QUrl localFileURL() const { return QUrl::fromLocalFile(localFilePath()); }

    friend bool operator==(const MLModelSource& a, const MLModelSource& b)
    {
        return a.contentHash() == b.contentHash();
    }

private:
    struct Catalogued
    {
        MLModelName name;
        ModelStorageSettings storage;
    };
    using Value = std::variant<Catalogued, QUrl, QString, Bundle>;
    explicit MLModelSource(Value value) : m_value(std::move(value)) {}
    Value m_value;
};

size_t qHash(const MLModelSource& source, size_t seed = 0);

QString joinedSourceHashes(const std::vector<MLModelSource>& sources);

} // namespace Tessaline
