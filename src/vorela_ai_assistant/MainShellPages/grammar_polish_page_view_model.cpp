#include "MainShellPages/grammar_polish_page_view_model.h"

#include "MainShellPages/grammar_polish_remote_gate.h"

#include "Analytics/analytics_service.h"
#include "Analytics/analytics_session_values.h"
#include "GrammarPolishKit/grammar_polish_anchor_stabilizer.h"
#include "Settings/current_user_observing_service.h"
#include "Settings/user_preferences_interactor.h"

#include "Foundation/follow.h"

#include <QLocale>
#include <QPointer>

namespace vorela {
namespace {

using GrammarPolishKit::GrammarPolishAnalyticsEvent;
using GrammarPolishKit::GrammarPolishDisableSource;
using GrammarPolishKit::GrammarPolishDisableType;
using GrammarPolishKit::GrammarPolishReEnableMethod;

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

const QString kGrammarCorrection = QStringLiteral("grammar_correction");

} // namespace

GrammarPolishPageViewModel::GrammarPolishPageViewModel(
    std::shared_ptr<GrammarPolishRemoteGating> ambientRailRemoteGate,
    std::shared_ptr<GrammarPolishKit::GrammarPolishAnalyticsTracking> grammarPolishAnalytics,
    std::shared_ptr<AnalyticsService> analyticsService,
    std::shared_ptr<CurrentUserObservingService> currentUserObserver, fdn::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_ambientRailRemoteGate(std::move(ambientRailRemoteGate))
    , m_grammarPolishAnalytics(std::move(grammarPolishAnalytics))
    , m_analyticsService(std::move(analyticsService))
    , m_currentUserObserver(std::move(currentUserObserver))
    , m_clock(clock)
{
    m_isHoverAvailable = m_ambientRailRemoteGate->isAmbientRailEnabled();
    startObservingHoverAvailability();
    startObservingSettings();
}

GrammarPolishPageViewModel::~GrammarPolishPageViewModel()
{
    m_enabledTask.cancel();
    m_pauseTask.cancel();
    m_showOnHoverTask.cancel();
    m_hoverAvailabilityTask.cancel();
}

std::shared_ptr<DictationUserSettings> GrammarPolishPageViewModel::dictationSettings() const
{
    const auto interactor = m_currentUserObserver->preferencesInteractor();
    return interactor ? interactor->dictation() : nullptr;
}

QString GrammarPolishPageViewModel::pausedUntilText() const
{
    if (!m_pausedUntil)
        return {};
    return QLocale().toString(m_pausedUntil->toLocalTime().time(), QLocale::ShortFormat);
}

void GrammarPolishPageViewModel::sendSettingChanged(const QString& settingName, const QString& previous,
                                                    const QString& current)
{
    m_analyticsService->logRawEvent(analyticsEventName(QStringLiteral("general_settings_changed")),
                                    {{QStringLiteral("setting_name"), AnalyticsValue(settingName)},
                                     {QStringLiteral("previous_value"), AnalyticsValue(previous)},
                                     {QStringLiteral("current_value"), AnalyticsValue(current)}});
}

bool GrammarPolishPageViewModel::assignFromPage(bool& field, bool value, bool syncing,
                                                void (GrammarPolishPageViewModel::*changed)())
{
    if (value == field)
        return false;
    field = value;
    Q_EMIT(this->*changed)();
    // A stored value being applied is shown, never written back.
    return !syncing;
}

void GrammarPolishPageViewModel::setEnabled(bool enabled)
{
    const bool previous = m_isEnabled;
    if (!assignFromPage(m_isEnabled, enabled, m_isSyncingEnabled, &GrammarPolishPageViewModel::isEnabledChanged))
        return;

    if (auto settings = dictationSettings()) {
        fdn::spawn(fdn::mainExecutor(), [settings, enabled](std::stop_token) -> QCoro::Task<void> {
            co_await settings->polishEnabled->set(enabled);
            // Turning polish on or off always ends a pause.
            co_await settings->polishPausedUntil->set(GrammarPolishKit::GrammarPolishSnooze::notPausedDate());
        });
    }
    sendSettingChanged(kGrammarCorrection, boolText(previous), boolText(enabled));
    if (enabled)
        m_grammarPolishAnalytics->track(GrammarPolishAnalyticsEvent::reEnabled(
            GrammarPolishReEnableMethod::settingsToggle, GrammarPolishDisableType::turnOff, std::nullopt));
    else
        m_grammarPolishAnalytics->track(GrammarPolishAnalyticsEvent::disabled(
            GrammarPolishDisableType::turnOff, GrammarPolishDisableSource::settings, std::nullopt, std::nullopt));
}

void GrammarPolishPageViewModel::setShowOnHoverEnabled(bool enabled)
{
    const bool previous = m_isShowOnHoverEnabled;
    if (!assignFromPage(m_isShowOnHoverEnabled, enabled, m_isSyncingShowOnHover,
                        &GrammarPolishPageViewModel::isShowOnHoverEnabledChanged))
        return;
    if (auto settings = dictationSettings()) {
        fdn::spawn(fdn::mainExecutor(), [settings, enabled](std::stop_token) -> QCoro::Task<void> {
            co_await settings->polishShowOnHover->set(enabled);
        });
    }
    sendSettingChanged(QStringLiteral("grammar_polish_show_on_hover"), boolText(previous), boolText(enabled));
}

void GrammarPolishPageViewModel::setPausedUntil(std::optional<QDateTime> until)
{
    if (until == m_pausedUntil)
        return;
    m_pausedUntil = std::move(until);
    Q_EMIT pausedUntilChanged();
}

void GrammarPolishPageViewModel::setHoverAvailable(bool available)
{
    if (available == m_isHoverAvailable)
        return;
    m_isHoverAvailable = available;
    Q_EMIT isHoverAvailableChanged();
}

void GrammarPolishPageViewModel::pause(double seconds, DisableType disableType)
{
    const bool wasActive = !m_pausedUntil.has_value();
    const QDateTime end = GrammarPolishKit::GrammarPolishSnooze::pausedUntil(m_clock.wallNow(), seconds);
    setPausedUntil(end);
    if (auto settings = dictationSettings()) {
        fdn::spawn(fdn::mainExecutor(), [settings, end](std::stop_token) -> QCoro::Task<void> {
            co_await settings->polishPausedUntil->set(end);
        });
    }
    sendSettingChanged(kGrammarCorrection, wasActive ? QStringLiteral("active") : QStringLiteral("paused"),
                       QStringLiteral("paused"));
    if (wasActive)
        m_grammarPolishAnalytics->track(GrammarPolishAnalyticsEvent::disabled(
            disableType, GrammarPolishDisableSource::settings, std::nullopt, std::nullopt));
}

void GrammarPolishPageViewModel::resume()
{
    if (!m_pausedUntil)
        return;
    const double remaining = static_cast<double>(m_clock.wallNow().msecsTo(*m_pausedUntil)) / 1000.0;
    const DisableType previous = GrammarPolishKit::GrammarPolishSnooze::isFourHourPause(remaining)
        ? DisableType::pauseFourHours
        : DisableType::pauseHour;
    setPausedUntil(std::nullopt);
    if (auto settings = dictationSettings()) {
        fdn::spawn(fdn::mainExecutor(), [settings](std::stop_token) -> QCoro::Task<void> {
            co_await settings->polishPausedUntil->set(GrammarPolishKit::GrammarPolishSnooze::notPausedDate());
        });
    }
    sendSettingChanged(kGrammarCorrection, QStringLiteral("paused"), QStringLiteral("resumed"));
    m_grammarPolishAnalytics->track(
        GrammarPolishAnalyticsEvent::reEnabled(GrammarPolishReEnableMethod::settingsResume, previous, std::nullopt));
}

void GrammarPolishPageViewModel::choosePause(PauseSelection selection)
{
    switch (selection) {
    case PauseSelection::paused:
        return;
    case PauseSelection::alwaysActive:
        resume();
        return;
    case PauseSelection::oneHour:
        pause(GrammarPolishKit::GrammarPolishSnooze::oneHour, DisableType::pauseHour);
        return;
    case PauseSelection::fourHours:
        pause(GrammarPolishKit::GrammarPolishSnooze::fourHours, DisableType::pauseFourHours);
        return;
    }
}

void GrammarPolishPageViewModel::choosePauseItem(const QString& item)
{
    if (item == QLatin1String("alwaysActive"))
        choosePause(PauseSelection::alwaysActive);
    else if (item == QLatin1String("oneHour"))
        choosePause(PauseSelection::oneHour);
    else if (item == QLatin1String("fourHours"))
        choosePause(PauseSelection::fourHours);
}

void GrammarPolishPageViewModel::applyEnabledSetting(bool enabled)
{
    m_isSyncingEnabled = true;
    setEnabled(enabled);
    m_isSyncingEnabled = false;
}

void GrammarPolishPageViewModel::applyPausedUntilSetting(const QDateTime& until)
{
    setPausedUntil(GrammarPolishKit::GrammarPolishSnooze::activePauseEnd(until, m_clock.wallNow()));
}

void GrammarPolishPageViewModel::applyShowOnHoverSetting(bool enabled)
{
    m_isSyncingShowOnHover = true;
    setShowOnHoverEnabled(enabled);
    m_isSyncingShowOnHover = false;
}

void GrammarPolishPageViewModel::startObservingHoverAvailability()
{
    m_hoverAvailabilityTask = fdn::spawn(
        fdn::mainExecutor(),
        [self = QPointer(this), gate = m_ambientRailRemoteGate](std::stop_token token) -> QCoro::Task<void> {
            if (!self)
                co_return;
            fdn::AsyncStream<bool> changes = gate->flagChanges();
            // The element's own value is the other flag: the ambient-rail flag is read afresh.
            auto show = [gate](GrammarPolishPageViewModel& model, bool) {
                model.setHoverAvailable(gate->isAmbientRailEnabled());
            };
            co_await fdn::forEachWhileAlive(self, std::move(changes), token, show);
        });
}

void GrammarPolishPageViewModel::startObservingSettings()
{
    const auto settings = dictationSettings();
    if (!settings)
        return;
    QPointer self(this);
    m_enabledTask = settings->polishEnabled->observe([self](const bool& value) {
        if (self)
            self->applyEnabledSetting(value);
    });
    m_pauseTask = settings->polishPausedUntil->observe([self](const QDateTime& value) {
        if (self)
            self->applyPausedUntilSetting(value);
    });
    m_showOnHoverTask = settings->polishShowOnHover->observe([self](const bool& value) {
        if (self)
            self->applyShowOnHoverSetting(value);
    });
}

} // namespace vorela
