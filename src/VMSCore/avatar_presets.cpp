#include "VMSCore/avatar_presets.h"

namespace vms {

QSizeF VMSVoiceAvatarClientPreset::size() const
{
    switch (m_kind) {
    case Kind::voiceWizard:
        return {720, 720};
    case Kind::voicePicker:
        return {260, 260};
    case Kind::custom:
        return m_custom;
    }
    return m_custom;
}

} // namespace vms
