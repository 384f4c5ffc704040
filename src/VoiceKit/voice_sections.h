// What a section of a voice picker is.
#pragma once

#include "VMSCore/locale.h"
#include "VoiceKit/voice_representable.h"

#include <QList>
#include <QString>

#include <memory>

namespace voicekit {

class VoiceSectionRepresentable
{
public:
    virtual ~VoiceSectionRepresentable() = default;

    QString id() const { return sectionID(); }
    virtual QString sectionID() const = 0;
    virtual QList<std::shared_ptr<const VoiceRepresentable>> voices() const = 0;
    virtual void setVoices(QList<std::shared_ptr<const VoiceRepresentable>> voices) = 0;
    virtual bool isSameSection(const VoiceSectionRepresentable& other) const = 0;
    bool isDifferentSection(const VoiceSectionRepresentable& other) const { return !isSameSection(other); }
};

class VoiceLanguageSectionRepresentable : public VoiceSectionRepresentable
{
public:
    virtual vms::Language language() const = 0;
};

class VoiceCollectionSectionRepresentable : public VoiceSectionRepresentable
{
public:
    virtual QString collectionID() const = 0;
};

} // namespace voicekit
