#include "VoiceKit/voice_lookup_error.h"

namespace voicekit {

VoiceLookupError::VoiceLookupError(Kind kind, QString id, QString voiceID)
    : m_kind(kind)
    , m_id(std::move(id))
    , m_voiceID(std::move(voiceID))
{
}

VoiceLookupError VoiceLookupError::voiceNotFound(QString id)
{
    return VoiceLookupError(Kind::voiceNotFound, std::move(id), {});
}

VoiceLookupError VoiceLookupError::domainNotReady(QString id, QString voiceID)
{
    return VoiceLookupError(Kind::domainNotReady, std::move(id), std::move(voiceID));
}

// The identifiers may be user data, so the text carries only the case.
const char* VoiceLookupError::what() const noexcept
{
    return m_kind == Kind::voiceNotFound ? "VoiceLookupError.voiceNotFound" : "VoiceLookupError.domainNotReady";
}

} // namespace voicekit
