#include "SpeechEngines/OnDevice/ml_voice_catalog.h"

#include "Foundation/bundle.h"
#include "Foundation/log.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <mutex>

namespace vorela::speech {

namespace {

const fdn::Logger& logger()
{
    static const fdn::Logger log(QStringLiteral("AudioService.MLVoiceCatalog"));
    return log;
}

std::mutex& folderMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString& folderForTesting()
{
    static QString folder;
    return folder;
}

MLVoiceCatalogMap decode(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw OfflineMLRawVoiceDecodingError(parseError.errorString().toStdString());
    if (!document.isArray())
        throw OfflineMLRawVoiceDecodingError("the catalogue is not a list");
    MLVoiceCatalogMap map;
    for (const QJsonValue& entry : document.array()) {
        OfflineMLRawVoice voice = OfflineMLRawVoice::fromJson(entry);
        if (!map.contains(voice.id))
            map.insert(voice.id, std::move(voice));
    }
    return map;
}

} // namespace

std::optional<QString> MLVoiceCatalog::resourcePath()
{
    QString folder;
    {
        std::lock_guard lock(folderMutex());
        folder = folderForTesting();
    }
    if (folder.isEmpty()) {
        const auto found = fdn::Bundle::findResourceFolder(QStringLiteral("VorelaOnDeviceSpeech.bundle"));
        if (!found)
            return std::nullopt;
        folder = *found;
    }
    const QString path = folder + QStringLiteral("/ml_voice_catalog.json");
    if (!QFileInfo::exists(path))
        return std::nullopt;
    return path;
}

void MLVoiceCatalog::setResourceFolderForTesting(const QString& folder)
{
    std::lock_guard lock(folderMutex());
    folderForTesting() = folder;
}

MLVoiceCatalogMap MLVoiceCatalog::load(const std::optional<QString>& path)
{
    if (!path) {
        logger().error("ml_voice_catalog.json not found in bundle.");
        return {};
    }
    MLVoiceCatalogMap map;
    try {
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            throw OfflineMLRawVoiceDecodingError(file.errorString().toStdString());
        map = decode(file.readAll());
    } catch (const std::exception& error) {
        logger().error(
            QString(QStringLiteral("Failed to decode ml_voice_catalog.json: ") + QString::fromUtf8(error.what())));
        return {};
    }
    logger().info(QString(QStringLiteral("ML voice catalog loaded - ") + QString::number(map.size())
                          + QStringLiteral(" voices.")));
    return map;
}

const MLVoiceCatalogMap& MLVoiceCatalog::voicesByID()
{
    static const MLVoiceCatalogMap map = load(resourcePath());
    return map;
}

LocalInferenceVoiceDescriptor::LocalInferenceVoiceDescriptor(const voicekit::VoiceRepresentable& voice)
    : id(voice.voiceID())
    , provider(voice.provider())
{
    const vms::VMSVoiceGender gender = voice.gender();
    genderLabel = vorela::speech::genderLabel(gender);
    exactCandidateIDs = vorela::speech::exactCandidateIDs(voice.voiceID());
    fallbackCandidateIDs = vorela::speech::fallbackCandidateIDs(gender);
}

LocalInferenceVoiceDescriptor::LocalInferenceVoiceDescriptor(QString id_, QString provider_, QString genderLabel_,
                                                             QStringList exact, QStringList fallback)
    : id(std::move(id_))
    , provider(std::move(provider_))
    , genderLabel(std::move(genderLabel_))
    , exactCandidateIDs(std::move(exact))
    , fallbackCandidateIDs(std::move(fallback))
{
}

QStringList exactCandidateIDs(const QString& voiceID)
{
    const QString decomposed = voiceID.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            folded.append(c);
    }
    folded = folded.toLower().trimmed();
    if (folded == voiceID)
        return {voiceID};
    return {voiceID, folded};
}

QStringList fallbackCandidateIDs(vms::VMSVoiceGender gender)
{
    if (gender == vms::VMSVoiceGender::male)
        return {QStringLiteral("brevard"), QStringLiteral("ilvessa")};
    return {QStringLiteral("ilvessa"), QStringLiteral("brevard")};
}

QString genderLabel(vms::VMSVoiceGender gender)
{
    switch (gender) {
    case vms::VMSVoiceGender::male:
        return QStringLiteral("male");
    case vms::VMSVoiceGender::female:
        return QStringLiteral("female");
    case vms::VMSVoiceGender::unspecified:
        break;
    }
    return QStringLiteral("unspecified");
}

std::optional<OfflineMLRawVoice> catalogEntry(const QString& voiceID, const MLVoiceCatalogMap& catalog)
{
    const auto found = catalog.constFind(voiceID);
    if (found == catalog.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<Tessaline::Voice> tessalineVoice(const voicekit::VoiceRepresentable& voice,
                                               const MLVoiceCatalogMap& catalog)
{
    for (const QString& id : exactCandidateIDs(voice.voiceID())) {
        if (auto entry = catalogEntry(id, catalog)) {
            if (auto converted = entry->toTessalineVoice())
                return converted;
        }
    }
    return std::nullopt;
}

} // namespace vorela::speech
