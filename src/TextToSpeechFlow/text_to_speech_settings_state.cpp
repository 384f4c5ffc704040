#include "TextToSpeechFlow/text_to_speech_settings_state.h"

#include "TextToSpeechFlow/text_to_speech_flow_strings.h"

#include "Platform/Keyboard/desktop_shortcut_settings.h"

#include <cmath>
#include <limits>

namespace TextToSpeechFlow {

namespace {
// Stores and reports true when the value changed; NaN never equals itself, so it always reports.
template<typename T>
bool assign(T& stored, const T& value)
{
    if (stored == value)
        return false;
    stored = value;
    return true;
}
} // namespace

const QList<float>& TextToSpeechSettingsState::defaultAvailableSpeeds()
{
    static const QList<float> speeds{0.4F, 0.6F, 0.8F, 1.0F, 1.2F, 1.5F, 2.0F, 2.5F, 3.0F, 3.5F, 4.0F, 4.5F};
    return speeds;
}

TextToSpeechSettingsState::TextToSpeechSettingsState(std::shared_ptr<ShortcutsKit::KeyCodeTransformer> keyLabels,
                                                     std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard,
                                                     QObject* parent)
    : QObject(parent)
    , m_keyLabels(std::move(keyLabels))
    , m_keyboard(std::move(keyboard))
    , m_availableSpeeds(defaultAvailableSpeeds())
{
    m_shortcuts.fill(ShortcutsKit::ShortcutSetting::empty());
}

const ShortcutsKit::ShortcutSetting& TextToSpeechSettingsState::shortcut(TextToSpeechField field) const
{
    return m_shortcuts[std::size_t(field)];
}

QStringList TextToSpeechSettingsState::playShortcutKeys() const
{
    return ShortcutsKit::SessionShortcutKeys(m_keyLabels, m_keyboard).keyCaps(playShortcut().keyCombo);
}

QString TextToSpeechSettingsState::playShortcutBindText() const
{
    if (!ShortcutsKit::SessionShortcutKeys(m_keyLabels, m_keyboard).unbound(playShortcut().keyCombo))
        return {};
    return ttsFormat(QStringLiteral("tts.hero.bind"),
                     {Platform::Keyboard::shortcutSettingsPlace(Platform::Keyboard::desktopOf())});
}

void TextToSpeechSettingsState::setShortcut(TextToSpeechField field, const ShortcutsKit::ShortcutSetting& setting)
{
    if (!assign(m_shortcuts[std::size_t(field)], setting))
        return;
    switch (field) {
    case TextToSpeechField::play:
        Q_EMIT playShortcutChanged();
        break;
    case TextToSpeechField::pause:
        Q_EMIT pauseShortcutChanged();
        break;
    case TextToSpeechField::screenshot:
        Q_EMIT screenshotShortcutChanged();
        break;
    case TextToSpeechField::decreaseSpeed:
        Q_EMIT decreaseSpeedShortcutChanged();
        break;
    case TextToSpeechField::increaseSpeed:
        Q_EMIT increaseSpeedShortcutChanged();
        break;
    case TextToSpeechField::backward:
        Q_EMIT backwardShortcutChanged();
        break;
    case TextToSpeechField::forward:
        Q_EMIT forwardShortcutChanged();
        break;
    }
    Q_EMIT shortcutChanged(field);
}

#define TTS_STATE_SETTER(Setter, member, signal, Type)                                                                 \
    void TextToSpeechSettingsState::Setter(Type value)                                                                 \
    {                                                                                                                  \
        if (assign(member, value))                                                                                     \
            Q_EMIT signal();                                                                                           \
    }

TTS_STATE_SETTER(setDoubleTapOptionEnabled, m_doubleTapOptionEnabled, doubleTapOptionEnabledChanged, bool)
TTS_STATE_SETTER(setFeaturedVoices, m_featuredVoices, featuredVoicesChanged, const QList<VoiceOption>&)
TTS_STATE_SETTER(setDefaultVoices, m_defaultVoices, defaultVoicesChanged, const QList<VoiceOption>&)
TTS_STATE_SETTER(setFreeVoices, m_freeVoices, freeVoicesChanged, const QList<VoiceOption>&)
TTS_STATE_SETTER(setSelectedVoiceId, m_selectedVoiceId, selectedVoiceIdChanged, const QString&)
TTS_STATE_SETTER(setVoicePickerOpenRequestID, m_voicePickerOpenRequestID, voicePickerOpenRequestIDChanged, int)
TTS_STATE_SETTER(setVoicePickerHandledOpenRequestID, m_voicePickerHandledOpenRequestID,
                 voicePickerHandledOpenRequestIDChanged, int)
TTS_STATE_SETTER(setVoiceAvatarRevision, m_voiceAvatarRevision, voiceAvatarRevisionChanged, int)
TTS_STATE_SETTER(setAvailableSpeeds, m_availableSpeeds, availableSpeedsChanged, const QList<float>&)
TTS_STATE_SETTER(setCurrentSpeed, m_currentSpeed, currentSpeedChanged, float)
TTS_STATE_SETTER(setTtsEngine, m_ttsEngine, ttsEngineChanged, TTSEngine)
TTS_STATE_SETTER(setShowMiniPlayer, m_showMiniPlayer, showMiniPlayerChanged, bool)
TTS_STATE_SETTER(setMiniPlayerShownHere, m_miniPlayerShownHere, miniPlayerShownHereChanged, bool)
TTS_STATE_SETTER(setShowSubtitles, m_showSubtitles, showSubtitlesChanged, bool)
TTS_STATE_SETTER(setHideMiniPlayer, m_hideMiniPlayer, hideMiniPlayerChanged, bool)
TTS_STATE_SETTER(setAutoHideDelay, m_autoHideDelay, autoHideDelayChanged, int)
TTS_STATE_SETTER(setShowPlayPauseInMenuBar, m_showPlayPauseInMenuBar, showPlayPauseInMenuBarChanged, bool)
TTS_STATE_SETTER(setShowSpeedInMenuBar, m_showSpeedInMenuBar, showSpeedInMenuBarChanged, bool)
TTS_STATE_SETTER(setShowSpeedAsWPM, m_showSpeedAsWPM, showSpeedAsWPMChanged, bool)
TTS_STATE_SETTER(setEnqueueSelectedText, m_enqueueSelectedText, enqueueSelectedTextChanged, bool)
TTS_STATE_SETTER(setSaveListeningHistoryEnabled, m_saveListeningHistoryEnabled, saveListeningHistoryEnabledChanged,
                 bool)
TTS_STATE_SETTER(setShowLatencyTooltip, m_showLatencyTooltip, showLatencyTooltipChanged, bool)
TTS_STATE_SETTER(setShowSpeedTooltip, m_showSpeedTooltip, showSpeedTooltipChanged, bool)
TTS_STATE_SETTER(setScreenshotMethod, m_screenshotMethod, screenshotMethodChanged, ScreenshotMethod)

#undef TTS_STATE_SETTER

void TextToSpeechSettingsState::raiseVoicePickerOpenRequestID()
{
    ++m_voicePickerOpenRequestID;
    Q_EMIT voicePickerOpenRequestIDChanged();
}

void TextToSpeechSettingsState::raiseVoiceAvatarRevision()
{
    ++m_voiceAvatarRevision;
    Q_EMIT voiceAvatarRevisionChanged();
}

void TextToSpeechSettingsState::setTtsEngineRaw(int raw)
{
    if (const auto engine = engineFromRawValue(raw))
        setTtsEngine(*engine);
}

std::optional<int> TextToSpeechStatsState::wordsPerMinute() const
{
    if (!(m_totalWallClockSeconds >= minimumSecondsForWordsPerMinute) || m_totalWords <= 0)
        return std::nullopt;
    const double perMinute = double(m_totalWords) / (m_totalWallClockSeconds / 60.0);
    if (!(perMinute < double(std::numeric_limits<int>::max())))
        return std::nullopt;
    return int(std::round(perMinute));
}

void TextToSpeechStatsState::setTotalWords(int words)
{
    if (assign(m_totalWords, words)) {
        Q_EMIT totalWordsChanged();
        Q_EMIT totalsChanged();
    }
}

void TextToSpeechStatsState::setTotalWallClockSeconds(double seconds)
{
    if (assign(m_totalWallClockSeconds, seconds)) {
        Q_EMIT totalWallClockSecondsChanged();
        Q_EMIT totalsChanged();
    }
}

void TextToSpeechStatsState::setTotalSpeedDurationProduct(double product)
{
    if (assign(m_totalSpeedDurationProduct, product)) {
        Q_EMIT totalSpeedDurationProductChanged();
        Q_EMIT totalsChanged();
    }
}

} // namespace TextToSpeechFlow
