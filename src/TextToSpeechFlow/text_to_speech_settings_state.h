#pragma once
// What the listening page shows: the user's listening settings and the listening totals. The
// application fills both and keeps them current; the page writes the user's choices into the
// settings state. A write of an equal value notifies nobody (a NaN speed always notifies); the
// raise operations change a counter in place and always notify. The two avatar closures are
// plain fields. Main thread.

#include "TextToSpeechFlow/text_to_speech_flow_types.h"

#include "ShortcutsKit/session_shortcut_keys.h"
#include "ShortcutsKit/shortcut_events.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace TextToSpeechFlow {

class TextToSpeechSettingsState final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool doubleTapOptionEnabled READ doubleTapOptionEnabled WRITE setDoubleTapOptionEnabled NOTIFY
                   doubleTapOptionEnabledChanged)
    Q_PROPERTY(QString selectedVoiceId READ selectedVoiceId WRITE setSelectedVoiceId NOTIFY selectedVoiceIdChanged)
    Q_PROPERTY(int voicePickerOpenRequestID READ voicePickerOpenRequestID WRITE setVoicePickerOpenRequestID NOTIFY
                   voicePickerOpenRequestIDChanged)
    Q_PROPERTY(int voicePickerHandledOpenRequestID READ voicePickerHandledOpenRequestID WRITE
                   setVoicePickerHandledOpenRequestID NOTIFY voicePickerHandledOpenRequestIDChanged)
    Q_PROPERTY(
        int voiceAvatarRevision READ voiceAvatarRevision WRITE setVoiceAvatarRevision NOTIFY voiceAvatarRevisionChanged)
    Q_PROPERTY(float currentSpeed READ currentSpeed WRITE setCurrentSpeed NOTIFY currentSpeedChanged)
    Q_PROPERTY(int ttsEngine READ ttsEngineRaw WRITE setTtsEngineRaw NOTIFY ttsEngineChanged)
    Q_PROPERTY(bool showMiniPlayer READ showMiniPlayer WRITE setShowMiniPlayer NOTIFY showMiniPlayerChanged)
    Q_PROPERTY(bool miniPlayerShownHere READ miniPlayerShownHere NOTIFY miniPlayerShownHereChanged)
    Q_PROPERTY(bool showSubtitles READ showSubtitles WRITE setShowSubtitles NOTIFY showSubtitlesChanged)
    Q_PROPERTY(bool hideMiniPlayer READ hideMiniPlayer WRITE setHideMiniPlayer NOTIFY hideMiniPlayerChanged)
    Q_PROPERTY(int autoHideDelay READ autoHideDelay WRITE setAutoHideDelay NOTIFY autoHideDelayChanged)
    Q_PROPERTY(bool showPlayPauseInMenuBar READ showPlayPauseInMenuBar WRITE setShowPlayPauseInMenuBar NOTIFY
                   showPlayPauseInMenuBarChanged)
    Q_PROPERTY(
        bool showSpeedInMenuBar READ showSpeedInMenuBar WRITE setShowSpeedInMenuBar NOTIFY showSpeedInMenuBarChanged)
    Q_PROPERTY(bool showSpeedAsWPM READ showSpeedAsWPM WRITE setShowSpeedAsWPM NOTIFY showSpeedAsWPMChanged)
    Q_PROPERTY(bool enqueueSelectedText READ enqueueSelectedText WRITE setEnqueueSelectedText NOTIFY
                   enqueueSelectedTextChanged)
    Q_PROPERTY(bool saveListeningHistoryEnabled READ saveListeningHistoryEnabled WRITE setSaveListeningHistoryEnabled
                   NOTIFY saveListeningHistoryEnabledChanged)
    Q_PROPERTY(
        bool showLatencyTooltip READ showLatencyTooltip WRITE setShowLatencyTooltip NOTIFY showLatencyTooltipChanged)
    Q_PROPERTY(bool showSpeedTooltip READ showSpeedTooltip WRITE setShowSpeedTooltip NOTIFY showSpeedTooltipChanged)
    // The display parts of the keys that set the play shortcut off in this session, for the page
    // header; where none do, the command to bind in the desktop's settings.
    Q_PROPERTY(QStringList playShortcutKeys READ playShortcutKeys NOTIFY playShortcutChanged)
    Q_PROPERTY(QString playShortcutBindText READ playShortcutBindText NOTIFY playShortcutChanged)

public:
    using AvatarProvider = std::function<std::optional<QImage>(const QString& voiceId)>;
    using AvatarLoadHandler = std::function<void(const VoiceOption& voice)>;

    static const QList<float>& defaultAvailableSpeeds();

    // `keyLabels` labels the play shortcut's keys; without it none are shown. `keyboard` tells
    // which keys set it off in this session; without it its own are shown.
    explicit TextToSpeechSettingsState(std::shared_ptr<ShortcutsKit::KeyCodeTransformer> keyLabels = nullptr,
                                       std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard = nullptr,
                                       QObject* parent = nullptr);

    bool doubleTapOptionEnabled() const { return m_doubleTapOptionEnabled; }
    const ShortcutsKit::ShortcutSetting& shortcut(TextToSpeechField field) const;
    const ShortcutsKit::ShortcutSetting& playShortcut() const { return shortcut(TextToSpeechField::play); }
    const ShortcutsKit::ShortcutSetting& pauseShortcut() const { return shortcut(TextToSpeechField::pause); }
    const ShortcutsKit::ShortcutSetting& screenshotShortcut() const { return shortcut(TextToSpeechField::screenshot); }
    const ShortcutsKit::ShortcutSetting& decreaseSpeedShortcut() const
    {
        return shortcut(TextToSpeechField::decreaseSpeed);
    }
    const ShortcutsKit::ShortcutSetting& increaseSpeedShortcut() const
    {
        return shortcut(TextToSpeechField::increaseSpeed);
    }
    const ShortcutsKit::ShortcutSetting& backwardShortcut() const { return shortcut(TextToSpeechField::backward); }
    const ShortcutsKit::ShortcutSetting& forwardShortcut() const { return shortcut(TextToSpeechField::forward); }
    QStringList playShortcutKeys() const;
    QString playShortcutBindText() const;
    const QList<VoiceOption>& featuredVoices() const { return m_featuredVoices; }
    const QList<VoiceOption>& defaultVoices() const { return m_defaultVoices; }
    const QList<VoiceOption>& freeVoices() const { return m_freeVoices; }
    const QString& selectedVoiceId() const { return m_selectedVoiceId; }
    int voicePickerOpenRequestID() const { return m_voicePickerOpenRequestID; }
    int voicePickerHandledOpenRequestID() const { return m_voicePickerHandledOpenRequestID; }
    int voiceAvatarRevision() const { return m_voiceAvatarRevision; }
    const AvatarProvider& voiceAvatarProvider() const { return m_voiceAvatarProvider; }
    const AvatarLoadHandler& voiceAvatarLoadHandler() const { return m_voiceAvatarLoadHandler; }
    const QList<float>& availableSpeeds() const { return m_availableSpeeds; }
    float currentSpeed() const { return m_currentSpeed; }
    TTSEngine ttsEngine() const { return m_ttsEngine; }
    int ttsEngineRaw() const { return engineRawValue(m_ttsEngine); }
    bool showMiniPlayer() const { return m_showMiniPlayer; }
    // False where a floating panel would take the keyboard from the user's window as it maps:
    // the mini player and subtitles never show on such a desktop, whatever their switches say.
    bool miniPlayerShownHere() const { return m_miniPlayerShownHere; }
    bool showSubtitles() const { return m_showSubtitles; }
    bool hideMiniPlayer() const { return m_hideMiniPlayer; }
    int autoHideDelay() const { return m_autoHideDelay; }
    bool showPlayPauseInMenuBar() const { return m_showPlayPauseInMenuBar; }
    bool showSpeedInMenuBar() const { return m_showSpeedInMenuBar; }
    bool showSpeedAsWPM() const { return m_showSpeedAsWPM; }
    bool enqueueSelectedText() const { return m_enqueueSelectedText; }
    bool saveListeningHistoryEnabled() const { return m_saveListeningHistoryEnabled; }
    bool showLatencyTooltip() const { return m_showLatencyTooltip; }
    bool showSpeedTooltip() const { return m_showSpeedTooltip; }
    ScreenshotMethod screenshotMethod() const { return m_screenshotMethod; }

    void setDoubleTapOptionEnabled(bool value);
    void setShortcut(TextToSpeechField field, const ShortcutsKit::ShortcutSetting& setting);
    void setPlayShortcut(const ShortcutsKit::ShortcutSetting& s) { setShortcut(TextToSpeechField::play, s); }
    void setPauseShortcut(const ShortcutsKit::ShortcutSetting& s) { setShortcut(TextToSpeechField::pause, s); }
    void setScreenshotShortcut(const ShortcutsKit::ShortcutSetting& s)
    {
        setShortcut(TextToSpeechField::screenshot, s);
    }
    void setDecreaseSpeedShortcut(const ShortcutsKit::ShortcutSetting& s)
    {
        setShortcut(TextToSpeechField::decreaseSpeed, s);
    }
    void setIncreaseSpeedShortcut(const ShortcutsKit::ShortcutSetting& s)
    {
        setShortcut(TextToSpeechField::increaseSpeed, s);
    }
    void setBackwardShortcut(const ShortcutsKit::ShortcutSetting& s) { setShortcut(TextToSpeechField::backward, s); }
    void setForwardShortcut(const ShortcutsKit::ShortcutSetting& s) { setShortcut(TextToSpeechField::forward, s); }
    void setFeaturedVoices(const QList<VoiceOption>& voices);
    void setDefaultVoices(const QList<VoiceOption>& voices);
    void setFreeVoices(const QList<VoiceOption>& voices);
    void setSelectedVoiceId(const QString& id);
    void setVoicePickerOpenRequestID(int id);
    void setVoicePickerHandledOpenRequestID(int id);
    void setVoiceAvatarRevision(int revision);
    // In place: always notifies.
    void raiseVoicePickerOpenRequestID();
    void raiseVoiceAvatarRevision();
    void setVoiceAvatarProvider(AvatarProvider provider) { m_voiceAvatarProvider = std::move(provider); }
    void setVoiceAvatarLoadHandler(AvatarLoadHandler handler) { m_voiceAvatarLoadHandler = std::move(handler); }
    void setAvailableSpeeds(const QList<float>& speeds);
    void setCurrentSpeed(float speed);
    void setTtsEngine(TTSEngine engine);
    // Raw values that name no engine are ignored.
    void setTtsEngineRaw(int raw);
    void setShowMiniPlayer(bool value);
    void setMiniPlayerShownHere(bool value);
    void setShowSubtitles(bool value);
    void setHideMiniPlayer(bool value);
    void setAutoHideDelay(int seconds);
    void setShowPlayPauseInMenuBar(bool value);
    void setShowSpeedInMenuBar(bool value);
    void setShowSpeedAsWPM(bool value);
    void setEnqueueSelectedText(bool value);
    void setSaveListeningHistoryEnabled(bool value);
    void setShowLatencyTooltip(bool value);
    void setShowSpeedTooltip(bool value);
    void setScreenshotMethod(ScreenshotMethod method);

Q_SIGNALS:
    void doubleTapOptionEnabledChanged();
    // Every shortcut also reports its own signal below.
    void shortcutChanged(TextToSpeechField field);
    void playShortcutChanged();
    void pauseShortcutChanged();
    void screenshotShortcutChanged();
    void decreaseSpeedShortcutChanged();
    void increaseSpeedShortcutChanged();
    void backwardShortcutChanged();
    void forwardShortcutChanged();
    void featuredVoicesChanged();
    void defaultVoicesChanged();
    void freeVoicesChanged();
    void selectedVoiceIdChanged();
    void voicePickerOpenRequestIDChanged();
    void voicePickerHandledOpenRequestIDChanged();
    void voiceAvatarRevisionChanged();
    void availableSpeedsChanged();
    void currentSpeedChanged();
    void ttsEngineChanged();
    void showMiniPlayerChanged();
    void miniPlayerShownHereChanged();
    void showSubtitlesChanged();
    void hideMiniPlayerChanged();
    void autoHideDelayChanged();
    void showPlayPauseInMenuBarChanged();
    void showSpeedInMenuBarChanged();
    void showSpeedAsWPMChanged();
    void enqueueSelectedTextChanged();
    void saveListeningHistoryEnabledChanged();
    void showLatencyTooltipChanged();
    void showSpeedTooltipChanged();
    void screenshotMethodChanged();

private:
    bool m_doubleTapOptionEnabled = false;
    std::array<ShortcutsKit::ShortcutSetting, allTextToSpeechFields.size()> m_shortcuts;
    std::shared_ptr<ShortcutsKit::KeyCodeTransformer> m_keyLabels;
    std::shared_ptr<Platform::Keyboard::KeyboardLayer> m_keyboard;
    QList<VoiceOption> m_featuredVoices;
    QList<VoiceOption> m_defaultVoices;
    QList<VoiceOption> m_freeVoices;
    QString m_selectedVoiceId;
    int m_voicePickerOpenRequestID = 0;
    int m_voicePickerHandledOpenRequestID = 0;
    int m_voiceAvatarRevision = 0;
    AvatarProvider m_voiceAvatarProvider;
    AvatarLoadHandler m_voiceAvatarLoadHandler;
    QList<float> m_availableSpeeds;
    float m_currentSpeed = 1.0F;
    TTSEngine m_ttsEngine = TTSEngine::vorelaCloud;
    bool m_showMiniPlayer = true;
    bool m_miniPlayerShownHere = true;
    bool m_showSubtitles = true;
    bool m_hideMiniPlayer = true;
    int m_autoHideDelay = 5;
    bool m_showPlayPauseInMenuBar = true;
    bool m_showSpeedInMenuBar = true;
    bool m_showSpeedAsWPM = true;
    bool m_enqueueSelectedText = false;
    bool m_saveListeningHistoryEnabled = true;
    bool m_showLatencyTooltip = true;
    bool m_showSpeedTooltip = true;
    ScreenshotMethod m_screenshotMethod = ScreenshotMethod::systemShortcut;
};

class TextToSpeechStatsState final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int totalWords READ totalWords WRITE setTotalWords NOTIFY totalWordsChanged)
    Q_PROPERTY(double totalWallClockSeconds READ totalWallClockSeconds WRITE setTotalWallClockSeconds NOTIFY
                   totalWallClockSecondsChanged)
    Q_PROPERTY(double totalSpeedDurationProduct READ totalSpeedDurationProduct WRITE setTotalSpeedDurationProduct NOTIFY
                   totalSpeedDurationProductChanged)
    // The header's speed column: 0 while there is no value.
    Q_PROPERTY(int wordsPerMinuteOrZero READ wordsPerMinuteOrZero NOTIFY totalsChanged)

public:
    static constexpr double minimumSecondsForWordsPerMinute = 60.0;

    explicit TextToSpeechStatsState(QObject* parent = nullptr) : QObject(parent) {}

    int totalWords() const { return m_totalWords; }
    double totalWallClockSeconds() const { return m_totalWallClockSeconds; }
    double totalSpeedDurationProduct() const { return m_totalSpeedDurationProduct; }
    // None below a minute of listening or without words.
    std::optional<int> wordsPerMinute() const;
    int wordsPerMinuteOrZero() const { return wordsPerMinute().value_or(0); }

    void setTotalWords(int words);
    void setTotalWallClockSeconds(double seconds);
    void setTotalSpeedDurationProduct(double product);

Q_SIGNALS:
    void totalWordsChanged();
    void totalWallClockSecondsChanged();
    void totalSpeedDurationProductChanged();
    // After any of the three.
    void totalsChanged();

private:
    int m_totalWords = 0;
    double m_totalWallClockSeconds = 0;
    double m_totalSpeedDurationProduct = 0;
};

} // namespace TextToSpeechFlow
