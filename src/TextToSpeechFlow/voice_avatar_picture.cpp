#include "TextToSpeechFlow/voice_avatar_picture.h"

#include "TextToSpeechFlow/text_to_speech_settings_state.h"

#include <QPainter>
#include <QPainterPath>

namespace TextToSpeechFlow {

VoiceAvatarPicture::VoiceAvatarPicture(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

QObject* VoiceAvatarPicture::avatarProvider() const
{
    return m_state.data();
}

void VoiceAvatarPicture::setAvatarProvider(QObject* provider)
{
    auto* state = qobject_cast<TextToSpeechSettingsState*>(provider);
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT avatarProviderChanged();
    askProvider();
}

void VoiceAvatarPicture::setAvatarRevision(int revision)
{
    if (revision == m_revision)
        return;
    m_revision = revision;
    Q_EMIT avatarRevisionChanged();
    askProvider();
}

void VoiceAvatarPicture::setVoiceId(const QString& voiceId)
{
    if (voiceId == m_voiceId)
        return;
    m_voiceId = voiceId;
    Q_EMIT voiceIdChanged();
    askProvider();
}

void VoiceAvatarPicture::askProvider()
{
    std::optional<QImage> found;
    if (m_state && !m_voiceId.isEmpty()) {
        if (const auto& provider = m_state->voiceAvatarProvider())
            found = provider(m_voiceId);
    }
    const bool had = hasPicture();
    m_picture = found ? *found : QImage();
    if (had != hasPicture())
        Q_EMIT hasPictureChanged();
    update();
}

void VoiceAvatarPicture::paint(QPainter* painter)
{
    if (m_picture.isNull() || width() <= 0 || height() <= 0)
        return;
    const QRectF frame(0, 0, width(), height());
    // Aspect fill: the shorter side fills the frame, the longer one is cut evenly on both ends.
    const QSizeF scaled = QSizeF(m_picture.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(frame.center().x() - scaled.width() / 2, frame.center().y() - scaled.height() / 2,
                        scaled.width(), scaled.height());
    QPainterPath circle;
    circle.addEllipse(frame);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(circle);
    painter->drawImage(target, m_picture);
}

} // namespace TextToSpeechFlow
