// The element type of the unified voice store and the parts of the catalogue it joins.
#pragma once

#include "VoiceKit/voice_representable.h"

#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace vorela::voices {

// Marks a voice the unified store may hold; it asks nothing of its adopters.
class ConvertibleToVoiceSpec
{
public:
    virtual ~ConvertibleToVoiceSpec() = default;
};

class StoreVoice : public voicekit::VoiceRepresentable, public ConvertibleToVoiceSpec
{
};

using Voice = std::shared_ptr<const StoreVoice>;
using VoiceList = QList<Voice>;

// Same length and, element by element, the same voice.
bool areSameVoices(const VoiceList& lhs, const VoiceList& rhs);

// The three parts of the catalogue, in declaration order.
enum class VoiceDomain { defaultDomain, free, featured };

inline constexpr std::array<VoiceDomain, 3> allVoiceDomains{VoiceDomain::defaultDomain, VoiceDomain::free,
                                                            VoiceDomain::featured};

// "default", "free", "featured".
QString rawValue(VoiceDomain domain);
std::optional<VoiceDomain> voiceDomainFromRawValue(const QString& rawValue);

} // namespace vorela::voices
