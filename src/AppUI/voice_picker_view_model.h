#pragma once
// The voice picker's model as QML reads it: the trigger's title, the popover's state and its list
// as rows of plain values. Recomputed on every change (nothing is cached). Main thread.

#include "AppUI/voice_picker_model.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

namespace AppUI {

class VoicePickerViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString triggerTitle READ triggerTitle NOTIFY changed)
    Q_PROPERTY(QVariantMap selectedVoice READ selectedVoice NOTIFY changed)
    Q_PROPERTY(bool isOpen READ isOpen WRITE setOpen NOTIFY changed)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    Q_PROPERTY(bool showsClearButton READ showsClearButton NOTIFY changed)
    Q_PROPERTY(bool showMoreLanguages READ showMoreLanguages NOTIFY changed)
    Q_PROPERTY(bool offersPreview READ offersPreview NOTIFY changed)
    // Each row: kind ("header", "featuredGrid", "voice", "systemVoicesSeparator", "moreLanguages",
    // "noResults"), title, sectionID, voice (a voice map) or voices (a list of them). A voice map:
    // id, name, subtitle, avatarURL, isVerified, isPremium, languageCode, languageDisplayName,
    // isSystemVoice, isSelected.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    explicit VoicePickerViewModel(QObject* parent = nullptr);
    VoicePickerViewModel(QSet<QString> userLanguages, QObject* parent);

    void setVoices(QList<AppVoice> voices);
    void setFeaturedVoices(QList<AppVoice> voices);
    void setSelectedVoiceID(QString id);
    QString selectedVoiceID() const { return m_model.selectedVoiceID(); }
    void setOnPreview(std::function<void(const AppVoice&)> onPreview);

    QString triggerTitle() const { return m_model.triggerTitle(); }
    QVariantMap selectedVoice() const;
    bool isOpen() const { return m_model.isOpen(); }
    void setOpen(bool open);
    QString searchText() const { return m_model.searchText(); }
    void setSearchText(const QString& text);
    bool showsClearButton() const { return m_model.showsClearButton(); }
    bool showMoreLanguages() const { return m_model.showMoreLanguages(); }
    bool offersPreview() const { return m_model.offersPreview(); }
    QVariantList rows() const;

public Q_SLOTS:
    void toggleOpen();
    void clearSearch();
    void toggleMoreLanguages();
    // By id, among all voices and featured voices; an unknown id changes nothing.
    void choose(const QString& voiceID);
    void preview(const QString& voiceID);

Q_SIGNALS:
    void changed();
    // The caller's binding: written when the user chooses a voice.
    void selectedVoiceIDWritten(const QString& id);

private:
    std::optional<AppVoice> voiceWithID(const QString& id) const;
    QVariantMap voiceMap(const AppVoice& voice) const;

    VoicePickerModel m_model;
};

} // namespace AppUI
