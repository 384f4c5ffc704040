#pragma once
// What the listening settings rows do with a change. Switches, the delay and the speed write the
// state; while the section is on screen, a change of those fields (whoever made it) is reported
// and persisted with its old and new values. The engine, subtitles and save-history controls go
// through guarded setters instead: an equal value does nothing, another is reported, written and
// persisted, in that order. Persisting tasks finish on their own after the section has gone.
// Main thread.

#include "TextToSpeechFlow/text_to_speech_main_page_view_model.h"

#include <QObject>
#include <QVariantList>

#include <memory>

namespace TextToSpeechFlow {

class TextToSpeechSettingsSectionModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    // The speeds the speed picker offers, and their titles in the same order.
    Q_PROPERTY(QVariantList displaySpeeds READ displaySpeedList NOTIFY speedsChanged)
    Q_PROPERTY(QStringList speedTitles READ speedTitles NOTIFY speedsChanged)
    // The selected voice's preview: "buffering", "playing" or "idle"; absent button: "".
    Q_PROPERTY(QString previewButtonState READ previewButtonState NOTIFY previewButtonChanged)

public:
    explicit TextToSpeechSettingsSectionModel(std::shared_ptr<TextToSpeechMainPageViewModel> viewModel,
                                              QObject* parent = nullptr);
    ~TextToSpeechSettingsSectionModel() override;

    bool isActive() const { return m_active; }
    // On screen: the change handlers run. Coming on screen loads the history count.
    void setActive(bool active);

    QList<float> displaySpeeds() const;
    QVariantList displaySpeedList() const;
    QStringList speedTitles() const;
    QString previewButtonState() const;

    Q_INVOKABLE void chooseEngine(int rawEngine);
    Q_INVOKABLE void chooseShowSubtitles(bool show);
    Q_INVOKABLE void chooseSaveHistory(bool save);
    // The voice picker's callbacks.
    Q_INVOKABLE void selectVoice(const QString& id);
    Q_INVOKABLE void openRequestHandled(int requestID);
    Q_INVOKABLE void previewVoice(const QString& id);
    Q_INVOKABLE void voicePickerOpened();
    Q_INVOKABLE void speedPickerOpened();

Q_SIGNALS:
    void activeChanged();
    void speedsChanged();
    void previewButtonChanged();

private:
    void connectHandlers();
    void speedChanged(float speed);
    void autoHideDelayChanged(int previous, int current);
    // Starts an awaited requirement of the settings service; the task outlives the section.
    template<typename Call>
    void persist(Call call);

    const std::shared_ptr<TextToSpeechMainPageViewModel> m_viewModel;
    TextToSpeechSettingsState& m_state;
    bool m_active = false;
    QList<QMetaObject::Connection> m_handlers;
    // The values the handlers saw last, so each reports its old value.
    bool m_enqueueSelectedText = false;
    bool m_showMiniPlayer = false;
    bool m_hideMiniPlayer = false;
    int m_autoHideDelay = 0;
};

} // namespace TextToSpeechFlow
