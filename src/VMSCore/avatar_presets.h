// Avatar sizes of the client's screens, and prepared image variants of the content host.
#pragma once

#include <QHash>
#include <QSizeF>
#include <QString>

namespace vms {

class VMSVoiceAvatarClientPreset
{
public:
    enum class Kind { voiceWizard, voicePicker, custom };

    static VMSVoiceAvatarClientPreset voiceWizard() { return {Kind::voiceWizard, {}}; }
    static VMSVoiceAvatarClientPreset voicePicker() { return {Kind::voicePicker, {}}; }
    static VMSVoiceAvatarClientPreset custom(double width, double height) { return {Kind::custom, {width, height}}; }

    Kind kind() const { return m_kind; }
    QSizeF size() const;

    // Same case, and for `custom` the same size: a custom 720 by 720 is not `voiceWizard`.
    bool operator==(const VMSVoiceAvatarClientPreset& other) const
    {
        return m_kind == other.m_kind && m_custom.width() == other.m_custom.width()
            && m_custom.height() == other.m_custom.height();
    }

private:
    VMSVoiceAvatarClientPreset(Kind kind, QSizeF custom) : m_kind(kind), m_custom(custom) {}
    Kind m_kind;
    QSizeF m_custom;
};

inline size_t qHash(const VMSVoiceAvatarClientPreset& preset, size_t seed = 0)
{
    const QSizeF size = preset.kind() == VMSVoiceAvatarClientPreset::Kind::custom ? preset.size() : QSizeF();
    return qHashMulti(seed, int(preset.kind()), size.width(), size.height());
}

// A variant named by its class; any text is one.
struct VMSVoiceAvatarPreset
{
    QString className;

    static VMSVoiceAvatarPreset fromRawValue(const QString& rawValue) { return {rawValue}; }
    const QString& rawValue() const { return className; }
    bool operator==(const VMSVoiceAvatarPreset&) const = default;
};

inline size_t qHash(const VMSVoiceAvatarPreset& preset, size_t seed = 0)
{
    return qHash(preset.className, seed);
}

} // namespace vms
