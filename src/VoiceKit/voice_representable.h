// The one voice interface of the application: catalogue voices, system voices and the engines'
// inputs all pass through it.
#pragma once

#include "VMSCore/locale.h"
#include "VMSCore/voice.h"
#include "VMSCore/voice_tag.h"
#include "VoiceKit/voice_sample.h"

#include <QList>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <optional>

namespace voicekit {

class VoiceRepresentable
{
public:
    virtual ~VoiceRepresentable() = default;

    // The hash of the voice's own hashing, seeded afresh; two voices are the same voice exactly
    // when these agree, whatever their types.
    virtual size_t hashValue() const = 0;
    virtual QList<vms::VMSVoiceTag> tags() const = 0;

    QString id() const { return voiceID(); }
    virtual QString voiceID() const = 0;
    virtual QString alternateVoiceID() const = 0;
    virtual QString name() const = 0;
    virtual QString provider() const = 0;
    virtual vms::Locale locale() const = 0;
    virtual vms::VMSVoiceGender gender() const = 0;
    virtual VoiceRepresentableSample sample() const = 0;
    virtual std::optional<QString> description() const = 0;
    virtual std::optional<qint64> intrinsicWpm() const = 0;
    virtual std::optional<double> rating() const = 0;
    virtual std::optional<QUrl> avatarURL() const = 0;
    virtual std::optional<QUrl> avatarURL(const QSizeF& size) const = 0;
    virtual bool isPremium() const = 0;
    virtual bool isDownloadable() const = 0;
    virtual bool isCloned() const = 0;
    virtual bool isSafeForBooks() const = 0;
    virtual bool hasVerifiedBadge() const = 0;
    virtual bool isDownloaded() const = 0;
    virtual bool supportsOffline() const = 0;

    bool isSameVoice(const VoiceRepresentable& other) const;
    bool isSameVoice(const VoiceRepresentable* other) const;
    bool isDifferentVoice(const VoiceRepresentable& other) const;
    bool isDifferentVoice(const VoiceRepresentable* other) const;
};

// System voices (espeak-ng's): how each identifier begins ("espeak-ng:gmw/en-US"), and their
// provider text, compared in any letter case.
QString systemVoicePrefix();
QString systemVoiceProvider();
// True when the voice's provider, lower-cased, is the system voices' provider.
bool isSystemVoice(const VoiceRepresentable* voice);

// Element by element with isSameVoice; lists of different lengths differ.
bool areSameVoices(const QList<const VoiceRepresentable*>& lhs, const QList<const VoiceRepresentable*>& rhs);

// A voice that can be synthesized on the device.
class OfflineSynthesizable : public VoiceRepresentable
{
public:
    virtual QString modelIdentifier() const = 0;
    virtual QString modelVersion() const = 0;
    virtual double preferredSpeed() const = 0;
    virtual void setPreferredSpeed(double speed) = 0;
    virtual int sampleRate() const = 0;
    virtual bool prepareForSynthesis() = 0;
};

} // namespace voicekit
