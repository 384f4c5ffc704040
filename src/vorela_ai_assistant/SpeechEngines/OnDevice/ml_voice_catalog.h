// Which voices the on-device framework can speak ("ml_voice_catalog.json", shipped with the
// application and read once per process), and how a picked voice is matched to them: by its own
// id, then by two substitutes chosen by its gender.
#pragma once

#include "SpeechEngines/OnDevice/offline_ml_raw_voice.h"

#include "VoiceKit/voice_representable.h"

#include <QHash>
#include <QStringList>

#include <optional>

namespace vorela::speech {

using MLVoiceCatalogMap = QHash<QString, OfflineMLRawVoice>;

class MLVoiceCatalog
{
public:
    // Loaded on first use (safe against concurrent first use) and never changed afterwards; an
    // unreadable resource leaves it empty for the process's life.
    static const MLVoiceCatalogMap& voicesByID();

    // The records of the file at `path` by id, the first of a repeated id winning. A missing or
    // broken file gives an empty map and one error line.
    static MLVoiceCatalogMap load(const std::optional<QString>& path);

    // "ml_voice_catalog.json" in the application's resource folder "VorelaOnDeviceSpeech.bundle".
    static std::optional<QString> resourcePath();
    // Tests: where the resource folder is (empty goes back to the search).
    static void setResourceFolderForTesting(const QString& folder);
};

struct LocalInferenceVoiceDescriptor
{
    QString id;
    QString provider;
    QString genderLabel;
    QStringList exactCandidateIDs;
    QStringList fallbackCandidateIDs;

    explicit LocalInferenceVoiceDescriptor(const voicekit::VoiceRepresentable& voice);
    LocalInferenceVoiceDescriptor(QString id, QString provider, QString genderLabel, QStringList exactCandidateIDs,
                                  QStringList fallbackCandidateIDs);

    bool operator==(const LocalInferenceVoiceDescriptor&) const = default;
};

// The voice id as given, then its form folded for case and accents, lower case and trimmed, when
// that differs.
QStringList exactCandidateIDs(const QString& voiceID);
// "brevard" then "ilvessa" for a male voice; the other order for every other voice.
QStringList fallbackCandidateIDs(vms::VMSVoiceGender gender);
QString genderLabel(vms::VMSVoiceGender gender);

// The record under exactly `voiceID` (no folding).
std::optional<OfflineMLRawVoice> catalogEntry(const QString& voiceID, const MLVoiceCatalogMap& catalog);
// The framework voice of the first exact candidate the catalogue holds; substitutes are not
// considered.
std::optional<Tessaline::Voice> tessalineVoice(const voicekit::VoiceRepresentable& voice,
                                               const MLVoiceCatalogMap& catalog);

} // namespace vorela::speech
