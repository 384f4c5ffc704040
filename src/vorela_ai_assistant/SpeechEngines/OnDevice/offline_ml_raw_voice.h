// One entry of the on-device voice catalogue as the catalogue file holds it, and its conversion
// into the framework's voice.
#pragma once

#include "Tessaline/tessaline_voice.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <stdexcept>

namespace vorela::speech {

class OfflineMLRawVoiceDecodingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct OfflineMLRawVoice
{
    struct AudioProcessingData
    {
        std::optional<QString> preset;
        qint64 resampleRate = 0;

        bool operator==(const AudioProcessingData&) const = default;
    };

    QString id;
    QList<QUrl> synthesizerSources;
    QString synthesizerEngine;
    QList<QUrl> vocoderSources;
    QString vocoderEngine;
    AudioProcessingData audioProcessingData;
    std::optional<qint32> speakerID;

    bool operator==(const OfflineMLRawVoice&) const = default;

    // Throws OfflineMLRawVoiceDecodingError for a missing required key, a value of the wrong type,
    // a source that is no URL, or a speaker id outside 32 bits. Unknown keys are ignored.
    static OfflineMLRawVoice fromJson(const QJsonValue& json);

    // Engine and preset texts outside the known ones take the defaults (vitsAcoustic, vitsVocoder,
    // the VITS effects chain). Nothing when either source list is empty: the framework needs a
    // model of each kind.
    std::optional<Tessaline::Voice> toTessalineVoice() const;
};

size_t qHash(const OfflineMLRawVoice& voice, size_t seed = 0);

} // namespace vorela::speech
