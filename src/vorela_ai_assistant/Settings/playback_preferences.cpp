#include "Settings/playback_preferences.h"

#include "Settings/user_preferences_interactor.h"

#include "Foundation/follow.h"
#include "Foundation/notification_center.h"

#include <QPointer>

namespace vorela {

const QString PlaybackPreferences::didChangeNotification = QStringLiteral("PlaybackPreferences.didChange");

namespace {

bool sameCombo(const KeyComboPtr& a, const KeyComboPtr& b)
{
    if (!a || !b)
        return a == b;
    return *a == *b;
}

// Stores `value` and signals, unless it equals what is held.
template<typename T, typename Signal>
void assign(PlaybackPreferences* self, T& field, const T& value, Signal signal)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(self->*signal)();
}

void assignCombo(PlaybackPreferences* self, KeyComboPtr& field, const KeyComboPtr& value,
                 void (PlaybackPreferences::*signal)())
{
    if (sameCombo(field, value))
        return;
    field = value;
    Q_EMIT(self->*signal)();
}

} // namespace

// One mirrored setting: how its value is loaded once and how its stream flows in.
struct PlaybackPreferences::Binding
{
    using Self = QPointer<PlaybackPreferences>;
    std::function<QCoro::Task<bool>(Self, std::shared_ptr<PlaybackUserSettings>)> load;
    std::function<fdn::AnyTask(Self, std::shared_ptr<PlaybackUserSettings>)> subscribe;

    template<typename T>
    static Binding make(const SettingPtr<T> PlaybackUserSettings::*member,
                        std::function<void(PlaybackPreferences&, const T&)> plain,
                        std::function<void(PlaybackPreferences&, const T&)> inflow)
    {
        Binding b;
        b.load = [member, plain](Self self, std::shared_ptr<PlaybackUserSettings> settings) -> QCoro::Task<bool> {
            const T value = co_await ((*settings).*member)->currentValue();
            co_await fdn::resumeOn(fdn::mainExecutor());
            if (!self)
                co_return false;
            plain(*self, value);
            co_return true;
        };
        b.subscribe = [member, inflow](Self self, std::shared_ptr<PlaybackUserSettings> settings) -> fdn::AnyTask {
            const SettingPtr<T> setting = (*settings).*member;
            return fdn::spawn(fdn::mainExecutor(), [self, setting, inflow](std::stop_token token) -> QCoro::Task<void> {
                auto values = setting->stream();
                co_await fdn::forEachWhileAlive(self, std::move(values), token, inflow);
            });
        };
        return b;
    }

    // Plain setter both ways.
    template<typename T>
    static Binding plain(const SettingPtr<T> PlaybackUserSettings::*member,
                         std::function<void(PlaybackPreferences&, const T&)> setter)
    {
        return make<T>(member, setter, setter);
    }

    // Changes from the setting are announced.
    template<typename T>
    static Binding announced(const SettingPtr<T> PlaybackUserSettings::*member,
                             T (PlaybackPreferences::*getter)() const,
                             std::function<void(PlaybackPreferences&, const T&)> setter)
    {
        return make<T>(member, setter, [getter, setter](PlaybackPreferences& p, const T& value) {
            if ((p.*getter)() == value)
                return;
            setter(p, value);
            p.postDidChange();
        });
    }

    // Only the key combination is mirrored; a change of it is announced.
    static Binding shortcut(const SettingPtr<ShortcutSetting> PlaybackUserSettings::*member,
                            KeyComboPtr (PlaybackPreferences::*getter)() const,
                            void (PlaybackPreferences::*setter)(const KeyComboPtr&))
    {
        return make<ShortcutSetting>(
            member, [setter](PlaybackPreferences& p, const ShortcutSetting& value) { (p.*setter)(value.keyCombo); },
            [getter, setter](PlaybackPreferences& p, const ShortcutSetting& value) {
            if (sameCombo((p.*getter)(), value.keyCombo))
                return;
            (p.*setter)(value.keyCombo);
            p.postDidChange();
            });
    }
};

std::vector<PlaybackPreferences::Binding> PlaybackPreferences::bindings()
{
    using P = PlaybackPreferences;
    using S = PlaybackUserSettings;
    auto boolSetter = [](void (P::*set)(bool)) {
        return std::function<void(P&, const bool&)>([set](P& p, const bool& v) { (p.*set)(v); });
    };
    return {
        Binding::plain<QString>(&S::voiceId, [](P& p, const QString& v) { p.setVoiceId(v); }),
        Binding::announced<float>(&S::speedRate, &P::speedRate, [](P& p, const float& v) { p.setSpeedRate(v); }),
        Binding::plain<bool>(&S::autoContinue, boolSetter(&P::setAutoContinue)),
        Binding::announced<bool>(&S::menuBarIntegrationEnabled, &P::menuBarIntegrationEnabled,
                                 boolSetter(&P::setMenuBarIntegrationEnabled)),
        Binding::announced<bool>(&S::showPlayPauseInMenuBar, &P::showPlayPauseInMenuBar,
                                 boolSetter(&P::setShowPlayPauseInMenuBar)),
        Binding::announced<bool>(&S::showSpeedInMenuBar, &P::showSpeedInMenuBar, boolSetter(&P::setShowSpeedInMenuBar)),
        Binding::announced<bool>(&S::showSpeedAsWPM, &P::showSpeedAsWPM, boolSetter(&P::setShowSpeedAsWPM)),
        Binding::plain<bool>(&S::showSpeedTooltip, boolSetter(&P::setShowSpeedTooltip)),
        Binding::plain<bool>(&S::showLatencyTooltip, boolSetter(&P::setShowLatencyTooltip)),
        Binding::plain<bool>(&S::enqueueSelectedText, boolSetter(&P::setEnqueueSelectedText)),
        Binding::plain<bool>(&S::showMiniPlayer, boolSetter(&P::setShowMiniPlayer)),
        Binding::plain<double>(&S::autoHideMiniPlayerDelay,
                               [](P& p, const double& v) { p.setAutoHideMiniPlayerDelay(v); }),
        Binding::plain<bool>(&S::showSubtitles, boolSetter(&P::setShowSubtitles)),
        Binding::plain<bool>(&S::hideMiniPlayer, boolSetter(&P::setHideMiniPlayer)),
        Binding::shortcut(&S::forwardShortcut, &P::forwardShortcut, &P::setForwardShortcut),
        Binding::shortcut(&S::backwardShortcut, &P::backwardShortcut, &P::setBackwardShortcut),
        Binding::shortcut(&S::increaseSpeedShortcut, &P::increaseSpeedShortcut, &P::setIncreaseSpeedShortcut),
        Binding::shortcut(&S::decreaseSpeedShortcut, &P::decreaseSpeedShortcut, &P::setDecreaseSpeedShortcut),
        Binding::shortcut(&S::playShortcut, &P::playShortcut, &P::setPlayShortcut),
        Binding::shortcut(&S::pauseShortcut, &P::pauseShortcut, &P::setPauseShortcut),
        Binding::shortcut(&S::screenshotShortcut, &P::screenshotShortcut, &P::setScreenshotShortcut),
    };
}

PlaybackPreferences::PlaybackPreferences(fdn::Provider<CurrentUserObservingService> currentUser,
                                         std::shared_ptr<fdn::NotificationCenter> center, QObject* parent)
    : QObject(parent)
    , m_voiceId(QStringLiteral("mervane"))
    , m_speedRate(1.0f)
    , m_autoContinue(true)
    , m_menuBarIntegrationEnabled(true)
    , m_showPlayPauseInMenuBar(false)
    , m_showSpeedInMenuBar(false)
    , m_showSpeedAsWPM(false)
    , m_showSpeedTooltip(false)
    , m_showLatencyTooltip(false)
    , m_enqueueSelectedText(false)
    , m_showMiniPlayer(true)
    , m_autoHideMiniPlayerDelay(5.0)
    , m_showSubtitles(true)
    , m_hideMiniPlayer(true)
    , m_forwardShortcut(PlaybackUserSettings::defaultForwardShortcut().keyCombo)
    , m_backwardShortcut(PlaybackUserSettings::defaultBackwardShortcut().keyCombo)
    , m_increaseSpeedShortcut(PlaybackUserSettings::defaultIncreaseSpeedShortcut().keyCombo)
    , m_decreaseSpeedShortcut(PlaybackUserSettings::defaultDecreaseSpeedShortcut().keyCombo)
    , m_playShortcut(PlaybackUserSettings::defaultPlayShortcut().keyCombo)
    , m_pauseShortcut(PlaybackUserSettings::defaultPauseShortcut().keyCombo)
    , m_screenshotShortcut(PlaybackUserSettings::defaultScreenshotShortcut().keyCombo)
    , m_currentUser(std::move(currentUser))
    , m_center(std::move(center))
{
    startLoad();
}

PlaybackPreferences::~PlaybackPreferences()
{
    m_loadTask.cancel();
    for (const auto& task : m_observeTasks)
        task.cancel();
}

std::shared_ptr<PlaybackUserSettings> PlaybackPreferences::playbackSettings() const
{
    return m_currentUser->preferencesInteractor()->playback();
}

void PlaybackPreferences::postDidChange()
{
    m_center->post(didChangeNotification, this);
}

void PlaybackPreferences::startLoad()
{
    QPointer<PlaybackPreferences> weak(this);
    m_loadTask = fdn::spawn(fdn::mainExecutor(), [weak](std::stop_token token) -> QCoro::Task<void> {
        if (!weak || token.stop_requested())
            co_return;
        const auto settings = weak->playbackSettings();
        const auto all = bindings();
        for (const Binding& binding : all) {
            const bool loaded = co_await binding.load(weak, settings);
            if (!loaded || token.stop_requested())
                co_return;
        }
        weak->postDidChange();
        std::vector<fdn::AnyTask> tasks;
        for (const Binding& binding : all)
            tasks.push_back(binding.subscribe(weak, settings));
        weak->m_observeTasks = std::move(tasks);
    });
}

void PlaybackPreferences::setVoiceId(const QString& v)
{
    assign(this, m_voiceId, v, &PlaybackPreferences::voiceIdChanged);
}
void PlaybackPreferences::setSpeedRate(float v)
{
    assign(this, m_speedRate, v, &PlaybackPreferences::speedRateChanged);
}
void PlaybackPreferences::setAutoContinue(bool v)
{
    assign(this, m_autoContinue, v, &PlaybackPreferences::autoContinueChanged);
}
void PlaybackPreferences::setMenuBarIntegrationEnabled(bool v)
{
    assign(this, m_menuBarIntegrationEnabled, v, &PlaybackPreferences::menuBarIntegrationEnabledChanged);
}
void PlaybackPreferences::setShowPlayPauseInMenuBar(bool v)
{
    assign(this, m_showPlayPauseInMenuBar, v, &PlaybackPreferences::showPlayPauseInMenuBarChanged);
}
void PlaybackPreferences::setShowSpeedInMenuBar(bool v)
{
    assign(this, m_showSpeedInMenuBar, v, &PlaybackPreferences::showSpeedInMenuBarChanged);
}
void PlaybackPreferences::setShowSpeedAsWPM(bool v)
{
    assign(this, m_showSpeedAsWPM, v, &PlaybackPreferences::showSpeedAsWPMChanged);
}
void PlaybackPreferences::setShowSpeedTooltip(bool v)
{
    assign(this, m_showSpeedTooltip, v, &PlaybackPreferences::showSpeedTooltipChanged);
}
void PlaybackPreferences::setShowLatencyTooltip(bool v)
{
    assign(this, m_showLatencyTooltip, v, &PlaybackPreferences::showLatencyTooltipChanged);
}
void PlaybackPreferences::setEnqueueSelectedText(bool v)
{
    assign(this, m_enqueueSelectedText, v, &PlaybackPreferences::enqueueSelectedTextChanged);
}
void PlaybackPreferences::setShowMiniPlayer(bool v)
{
    assign(this, m_showMiniPlayer, v, &PlaybackPreferences::showMiniPlayerChanged);
}
void PlaybackPreferences::setAutoHideMiniPlayerDelay(double v)
{
    assign(this, m_autoHideMiniPlayerDelay, v, &PlaybackPreferences::autoHideMiniPlayerDelayChanged);
}
void PlaybackPreferences::setShowSubtitles(bool v)
{
    assign(this, m_showSubtitles, v, &PlaybackPreferences::showSubtitlesChanged);
}
void PlaybackPreferences::setHideMiniPlayer(bool v)
{
    assign(this, m_hideMiniPlayer, v, &PlaybackPreferences::hideMiniPlayerChanged);
}
void PlaybackPreferences::setForwardShortcut(const KeyComboPtr& v)
{
    assignCombo(this, m_forwardShortcut, v, &PlaybackPreferences::forwardShortcutChanged);
}
void PlaybackPreferences::setBackwardShortcut(const KeyComboPtr& v)
{
    assignCombo(this, m_backwardShortcut, v, &PlaybackPreferences::backwardShortcutChanged);
}
void PlaybackPreferences::setIncreaseSpeedShortcut(const KeyComboPtr& v)
{
    assignCombo(this, m_increaseSpeedShortcut, v, &PlaybackPreferences::increaseSpeedShortcutChanged);
}
void PlaybackPreferences::setDecreaseSpeedShortcut(const KeyComboPtr& v)
{
    assignCombo(this, m_decreaseSpeedShortcut, v, &PlaybackPreferences::decreaseSpeedShortcutChanged);
}
void PlaybackPreferences::setPlayShortcut(const KeyComboPtr& v)
{
    assignCombo(this, m_playShortcut, v, &PlaybackPreferences::playShortcutChanged);
}
void PlaybackPreferences::setPauseShortcut(const KeyComboPtr& v)
{
    assignCombo(this, m_pauseShortcut, v, &PlaybackPreferences::pauseShortcutChanged);
}
void PlaybackPreferences::setScreenshotShortcut(const KeyComboPtr& v)
{
    assignCombo(this, m_screenshotShortcut, v, &PlaybackPreferences::screenshotShortcutChanged);
}

void PlaybackPreferences::updateVoiceId(const QString& value)
{
    if (m_voiceId == value)
        return;
    setVoiceId(value);
    persistChange(&PlaybackUserSettings::voiceId, value);
}

void PlaybackPreferences::updateSpeedRate(float value)
{
    if (m_speedRate == value)
        return;
    setSpeedRate(value);
    postDidChange();
    persistChange(&PlaybackUserSettings::speedRate, value);
}

#define VORELA_ANNOUNCED_BOOL_COMMIT(name, field, setter, setting)                                                     \
    void PlaybackPreferences::name(bool value)                                                                         \
    {                                                                                                                  \
        if (field == value)                                                                                            \
            return;                                                                                                    \
        setter(value);                                                                                                 \
        postDidChange();                                                                                               \
        persistChange(&PlaybackUserSettings::setting, value);                                                          \
    }
VORELA_ANNOUNCED_BOOL_COMMIT(updateMenuBarIntegrationEnabled, m_menuBarIntegrationEnabled, setMenuBarIntegrationEnabled,
                             menuBarIntegrationEnabled)
VORELA_ANNOUNCED_BOOL_COMMIT(updateShowPlayPauseInMenuBar, m_showPlayPauseInMenuBar, setShowPlayPauseInMenuBar,
                             showPlayPauseInMenuBar)
VORELA_ANNOUNCED_BOOL_COMMIT(updateShowSpeedInMenuBar, m_showSpeedInMenuBar, setShowSpeedInMenuBar, showSpeedInMenuBar)
VORELA_ANNOUNCED_BOOL_COMMIT(updateShowSpeedAsWPM, m_showSpeedAsWPM, setShowSpeedAsWPM, showSpeedAsWPM)
#undef VORELA_ANNOUNCED_BOOL_COMMIT

void PlaybackPreferences::updateShowMiniPlayer(bool value)
{
    if (m_showMiniPlayer == value)
        return;
    setShowMiniPlayer(value);
    persistChange(&PlaybackUserSettings::showMiniPlayer, value);
}

void PlaybackPreferences::updateShowSubtitles(bool value)
{
    if (m_showSubtitles == value)
        return;
    setShowSubtitles(value);
    persistChange(&PlaybackUserSettings::showSubtitles, value);
}

} // namespace vorela
