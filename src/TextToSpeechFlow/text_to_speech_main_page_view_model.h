#pragma once
// The listening page's logic beyond single setting changes: voice previews (reading pauses
// first), clearing the history and keeping its count, the request to scroll to the history, the
// web library link, and recording the seven listening shortcuts with the conflict or advisory the
// shortcut service answers. Recording always ends by telling the service, so no stuck flag keeps
// swallowing the user's keys. Main thread.

#include "TextToSpeechFlow/text_to_speech_services.h"
#include "TextToSpeechFlow/text_to_speech_settings_state.h"
#include "TextToSpeechFlow/voice_preview_player.h"

#include "ShortcutsKit/shortcut_recorder.h"
#include "ShortcutsKit/shortcut_recording_session.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace TextToSpeechFlow {

class TextToSpeechMainPageViewModel final : public QObject,
                                            public std::enable_shared_from_this<TextToSpeechMainPageViewModel>
{
    Q_OBJECT
    Q_PROPERTY(TextToSpeechSettingsState* settingsState READ settingsStateObject CONSTANT)
    Q_PROPERTY(VoicePreviewPlayer* voicePreviewPlayer READ voicePreviewPlayerObject CONSTANT)
    // -1 until a count is known.
    Q_PROPERTY(int historyCount READ historyCountOrMinusOne NOTIFY historyCountChanged)
    Q_PROPERTY(bool hasHistoryCount READ hasHistoryCount NOTIFY historyCountChanged)
    // Empty when no scroll is pending.
    Q_PROPERTY(QString pendingHistoryScrollID READ pendingHistoryScrollIDText NOTIFY pendingHistoryScrollIDChanged)
    // The recording field's name; empty when nothing records.
    Q_PROPERTY(QString currentRecordingField READ currentRecordingFieldName NOTIFY currentRecordingFieldChanged)
    Q_PROPERTY(QString shortcutMessage READ shortcutMessage NOTIFY shortcutMessageChanged)
    // The selected voice as a map (id, name, detailText, previewURL, avatarURL...); empty when none.
    Q_PROPERTY(QVariantMap selectedVoice READ selectedVoiceMap NOTIFY selectedVoiceChanged)

public:
    using Recorder = ShortcutsKit::ShortcutRecorder<TextToSpeechField>;
    using Session =
        ShortcutsKit::ShortcutRecordingSession<TextToSpeechFlow::TextToSpeechMainPageViewModel, TextToSpeechField>;

    // On the continuous clock.
    static constexpr std::chrono::seconds advisoryDismissDelay{5};
    // 2 September 2026, 00:00 UTC: the library card's "new" badge shows before it.
    static constexpr qint64 libraryBadgeEndSeconds = 1788307200;
    static QDateTime libraryBadgeEndDate();
    // https, the web application's host (build key "WEB_APP_HOST"), "/library"; none when the
    // key is not a bare host name.
    static std::optional<QUrl> libraryPageURL();
    static std::optional<QUrl> libraryPageURL(const QString& host);

    struct Dependencies
    {
        std::shared_ptr<TextToSpeechSettingsState> settingsState;
        std::shared_ptr<TextToSpeechSettingsServiceType> settingsService;
        std::shared_ptr<TextToSpeechShortcutServiceType> shortcutService;
        std::shared_ptr<TextToSpeechAnalyticsService> analyticsService;
        // The system's keyboard when null.
        std::shared_ptr<Recorder> recorder;
        // The network and the sound server when unset.
        std::optional<VoicePreviewPlayer::Environment> previewEnvironment;
        // The default clock when null.
        fdn::Clock* clock = nullptr;
    };

    static std::shared_ptr<TextToSpeechMainPageViewModel> make(Dependencies dependencies);
    ~TextToSpeechMainPageViewModel() override;

    TextToSpeechSettingsState& settingsState() const { return *m_settingsState; }
    TextToSpeechSettingsState* settingsStateObject() const { return m_settingsState.get(); }
    VoicePreviewPlayer& voicePreviewPlayer() const { return *m_voicePreviewPlayer; }
    VoicePreviewPlayer* voicePreviewPlayerObject() const { return m_voicePreviewPlayer.get(); }
    TextToSpeechSettingsServiceType& settingsService() const { return *m_settingsService; }
    const std::shared_ptr<TextToSpeechSettingsServiceType>& settingsServiceShared() const { return m_settingsService; }
    TextToSpeechAnalyticsService& analyticsService() const { return *m_analyticsService; }
    const std::optional<TextToSpeechConflict>& shortcutConflict() const { return m_shortcutConflict; }
    const std::optional<TextToSpeechAdvisory>& shortcutAdvisory() const { return m_shortcutAdvisory; }
    const std::optional<TextToSpeechField>& currentRecordingField() const { return m_currentRecordingField; }
    QString currentRecordingFieldName() const;
    QString shortcutMessage() const;
    const std::optional<int>& historyCount() const { return m_historyCount; }
    void setHistoryCount(std::optional<int> count);
    int historyCountOrMinusOne() const { return m_historyCount.value_or(-1); }
    bool hasHistoryCount() const { return m_historyCount.has_value(); }
    const std::optional<QUuid>& pendingHistoryScrollID() const { return m_pendingHistoryScrollID; }
    void setPendingHistoryScrollID(std::optional<QUuid> id);
    QString pendingHistoryScrollIDText() const;
    bool hasTransientAdvisoryTask() const { return m_transientAdvisoryTask.has_value(); }
    Recorder& recorder() const { return m_session->recorder(); }

    // Replaceable: how the page opens web pages, and the clock of the library badge.
    std::function<void(const QUrl&)> openURL;
    std::function<QDateTime()> now;

    std::optional<VoiceOption> selectedVoice() const;
    QVariantMap selectedVoiceMap() const;
    void previewSelectedVoice();
    void togglePreview(const QString& voiceId, const QUrl& url);
    QCoro::Task<void> clearHistory();
    void startRecording(TextToSpeechField field);
    void stopRecording();
    // The session's listener calls it with one combination at a time.
    QCoro::Task<void> handleRecordedCombo(ShortcutsKit::KeyComboPtr combo, TextToSpeechField field);

    // For the page.
    Q_INVOKABLE void previewSelected() { previewSelectedVoice(); }
    Q_INVOKABLE void stopRecordingFromPage() { stopRecording(); }
    Q_INVOKABLE void consumePendingHistoryScroll() { setPendingHistoryScrollID(std::nullopt); }
    Q_INVOKABLE bool showsLibraryBadge() const;
    // Sends "library_opened" and opens the library; nothing when its address is invalid.
    Q_INVOKABLE void openLibrary();
    Q_INVOKABLE void confirmClearHistory();
    // The count of stored sessions, while the settings are on screen.
    Q_INVOKABLE void loadHistoryCount();
    void cancelHistoryCountLoad();
    // The module's text for `key`; `count` fills a "%lld" key.
    Q_INVOKABLE QString text(const QString& key) const;
    Q_INVOKABLE QString countText(const QString& key, int count) const;

Q_SIGNALS:
    void historyCountChanged();
    void pendingHistoryScrollIDChanged();
    void currentRecordingFieldChanged();
    void shortcutConflictChanged();
    void shortcutAdvisoryChanged();
    void shortcutMessageChanged();
    void selectedVoiceChanged();

private:
    struct Passkey
    {
    };

public:
    TextToSpeechMainPageViewModel(Passkey, Dependencies dependencies);

private:
    void start();
    void handleRecorderCancelled();
    void scheduleAdvisoryDismissal();
    void cancelAdvisoryTask();
    void setShortcutConflict(std::optional<TextToSpeechConflict> conflict);
    void setShortcutAdvisory(std::optional<TextToSpeechAdvisory> advisory);
    void setCurrentRecordingField(std::optional<TextToSpeechField> field);

    fdn::Logger m_logger{QStringLiteral("TextToSpeechFlow.TextToSpeechMainPageViewModel")};
    const std::shared_ptr<TextToSpeechSettingsState> m_settingsState;
    std::unique_ptr<VoicePreviewPlayer> m_voicePreviewPlayer;
    std::optional<TextToSpeechConflict> m_shortcutConflict;
    std::optional<TextToSpeechAdvisory> m_shortcutAdvisory;
    std::optional<TextToSpeechField> m_currentRecordingField;
    std::optional<int> m_historyCount;
    std::optional<QUuid> m_pendingHistoryScrollID;
    std::optional<fdn::AnyTask> m_transientAdvisoryTask;
    std::optional<fdn::AnyTask> m_historyCountTask;
    std::unique_ptr<Session> m_session;
    const std::shared_ptr<TextToSpeechSettingsServiceType> m_settingsService;
    const std::shared_ptr<TextToSpeechShortcutServiceType> m_shortcutService;
    const std::shared_ptr<TextToSpeechAnalyticsService> m_analyticsService;
    fdn::Clock* const m_clock;
};

// A voice as the page's QML reads it.
QVariantMap voiceMap(const VoiceOption& voice);

} // namespace TextToSpeechFlow
