#pragma once
// The picture inside a voice's avatar: what the settings state's avatar provider already holds for
// the voice, scaled to fill the item and clipped to a circle. The provider is asked again whenever
// the voice or the revision changes, and never waits: fetching is the owner's business.

#include <QImage>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace TextToSpeechFlow {

class TextToSpeechSettingsState;

class VoiceAvatarPicture : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // The TextToSpeechSettingsState whose avatar provider is asked; none draws nothing.
    Q_PROPERTY(QObject* avatarProvider READ avatarProvider WRITE setAvatarProvider NOTIFY avatarProviderChanged)
    Q_PROPERTY(int avatarRevision READ avatarRevision WRITE setAvatarRevision NOTIFY avatarRevisionChanged)
    Q_PROPERTY(QString voiceId READ voiceId WRITE setVoiceId NOTIFY voiceIdChanged)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY hasPictureChanged)

public:
    explicit VoiceAvatarPicture(QQuickItem* parent = nullptr);

    QObject* avatarProvider() const;
    void setAvatarProvider(QObject* provider);
    int avatarRevision() const { return m_revision; }
    void setAvatarRevision(int revision);
    QString voiceId() const { return m_voiceId; }
    void setVoiceId(const QString& voiceId);
    bool hasPicture() const { return !m_picture.isNull(); }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void avatarProviderChanged();
    void avatarRevisionChanged();
    void voiceIdChanged();
    void hasPictureChanged();

private:
    void askProvider();

    QPointer<TextToSpeechSettingsState> m_state;
    int m_revision = 0;
    QString m_voiceId;
    QImage m_picture;
};

} // namespace TextToSpeechFlow
