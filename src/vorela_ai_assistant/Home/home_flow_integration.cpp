#include "Home/home_flow_integration.h"

#include "Database/stored_session_stats.h"
#include "Home/stored_data_home_notices.h"
#include "Settings/dictation_user_settings.h"
#include "Settings/playback_user_settings.h"
#include "Settings/stored_data_notices.h"
#include "Settings/user_preferences_interactor.h"

#include "AppUI/service_contracts.h"
#include "Foundation/errors.h"
#include "Foundation/notification_center.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace vorela {

namespace {

std::optional<QString> uidOf(const AuthenticationModule::UserPtr& user)
{
    return user ? std::optional<QString>(user->uid()) : std::nullopt;
}

} // namespace

HomeTimelineReloadScheduler::HomeTimelineReloadScheduler(fdn::Duration delay, Sleep sleep)
    : m_delay(delay)
    , m_sleep(sleep ? std::move(sleep) : Sleep([](fdn::Duration d, std::stop_token stop) {
        return fdn::defaultClock().sleep(d, std::move(stop));
    }))
{
}

HomeTimelineReloadScheduler::~HomeTimelineReloadScheduler() = default;

void HomeTimelineReloadScheduler::schedule(bool accountChange, Action action)
{
    m_pendingAccountChange = m_pendingAccountChange || accountChange;
    m_task.cancel();
    const std::weak_ptr<HomeTimelineReloadScheduler> weak = weak_from_this();
    m_task = fdn::spawn(fdn::mainExecutor(),
                        [weak, sleep = m_sleep, delay = m_delay,
                         action = std::move(action)](std::stop_token stop) -> QCoro::Task<void> {
                            try {
                                co_await sleep(delay, stop);
                            } catch (...) {
                            }
                            const auto self = weak.lock();
                            if (stop.stop_requested() || !self)
                                co_return;
                            const bool flag = self->m_pendingAccountChange;
                            self->m_pendingAccountChange = false;
                            co_await action(flag);
                        });
}

void HomeUserDefaultsStore::setString(const std::optional<QString>& value, const QString& key)
{
    if (value)
        m_store.setString(*value, key);
    else
        m_store.defaults().remove(key);
}

std::shared_ptr<HomeFlowIntegration> HomeFlowIntegration::make(
    std::shared_ptr<HomeFlow::HomeIssueReportingService> issueReportingService,
    std::shared_ptr<HomeFlow::HomeUpdateAvailabilityProviding> updateAvailability,
    std::shared_ptr<HomeFlow::HomeSettingsNavigationService> settingsNavigationService, Services services)
{
    std::shared_ptr<HomeFlowIntegration> integration(new HomeFlowIntegration(std::move(services)));
    const Services& s = integration->m_services;
    const std::shared_ptr<UserPreferencesInteractor> preferences = s.currentUserObserver->preferencesInteractor();
    // Stand-ins until the shortcut tasks deliver the user's own settings a moment later.
    integration->m_flow = std::make_unique<HomeFlow::HomeFlow>(
        s.timeline, integration->m_userDefaultsStore, preferences->dictation()->handsFreeShortcut->defaultValue(),
        preferences->dictation()->holdToDictateShortcut->defaultValue(),
        preferences->playback()->playShortcut->defaultValue(),
        updateAvailability ? std::move(updateAvailability) : s.defaultUpdateAvailability,
        std::move(issueReportingService), std::move(settingsNavigationService), s.dictationAdapter, s.ttsSessions,
        s.analytics, s.isLibraryCardEligible, s.desktop);
    integration->m_flow->setNotices(std::make_shared<StoredDataHomeNotices>(s.storedDataNotices));
    integration->m_lastObservedUserId = uidOf(s.currentUserObserver->currentUser());
    integration->start();
    return integration;
}

HomeFlowIntegration::HomeFlowIntegration(Services services)
    : m_services(std::move(services))
    , m_userDefaultsStore(std::make_shared<HomeUserDefaultsStore>(uidOf(m_services.currentUserObserver->currentUser())))
    , m_timelineReloadScheduler(
          std::make_shared<HomeTimelineReloadScheduler>(std::chrono::milliseconds(250), m_services.sleep))
{
}

HomeFlowIntegration::~HomeFlowIntegration()
{
    for (fdn::TaskHandle<void>& task : m_tasks)
        task.cancel();
}

void HomeFlowIntegration::start()
{
    const std::weak_ptr<HomeFlowIntegration> weak = weak_from_this();
    auto users = m_services.currentUserObserver->currentUserStream();
    m_tasks.append(fdn::spawn(fdn::mainExecutor(),
                              [weak, users = std::move(users)](std::stop_token stop) mutable -> QCoro::Task<void> {
                                  while (auto user = co_await users.next(stop)) {
                                      const auto self = weak.lock();
                                      if (stop.stop_requested() || !self)
                                          co_return;
                                      self->userChanged(uidOf(*user));
                                  }
                              }));

    const std::shared_ptr<UserPreferencesInteractor> preferences =
        m_services.currentUserObserver->preferencesInteractor();
    const auto follow = [&](fdn::AsyncStream<ShortcutsKit::ShortcutSetting> values) {
        m_tasks.append(fdn::spawn(
            fdn::mainExecutor(), [weak, values = std::move(values)](std::stop_token stop) mutable -> QCoro::Task<void> {
                while (auto value = co_await values.next(stop)) {
                    if (stop.stop_requested() || weak.expired())
                        co_return;
                    co_await applyShortcuts(weak);
                }
            }));
    };
    follow(preferences->dictation()->holdToDictateShortcut->stream());
    follow(preferences->dictation()->handsFreeShortcut->stream());
    follow(preferences->playback()->playShortcut->stream());

    auto snapshots = m_services.dictationAdapter->snapshotUpdates();
    m_tasks.append(
        fdn::spawn(fdn::mainExecutor(),
                   [weak, snapshots = std::move(snapshots)](std::stop_token stop) mutable -> QCoro::Task<void> {
                       while (auto snapshot = co_await snapshots.next(stop)) {
                           const auto self = weak.lock();
                           if (stop.stop_requested() || !self)
                               co_return;
                           if (!*snapshot)
                               continue;
                           const HomeFlow::ActiveDictationPhase& phase = (*snapshot)->phase;
                           if (phase.transcription()) {
                               self->m_services.dictationAdapter->clearSucceededCard();
                               self->scheduleReload(false);
                           } else if (phase.is(HomeFlow::ActiveDictationPhase::Simple::failed)) {
                               self->scheduleReload(false);
                           }
                       }
                   }));

    for (const QString& name : {AppUI::UINotification::ttsSessionDidSave, storedSessionStatsDidChangeNotification()}) {
        auto notifications = m_services.center->notifications(name);
        m_tasks.append(fdn::spawn(
            fdn::mainExecutor(),
            [weak, notifications = std::move(notifications)](std::stop_token stop) mutable -> QCoro::Task<void> {
                while (auto notification = co_await notifications.next(stop)) {
                    const auto self = weak.lock();
                    if (stop.stop_requested() || !self)
                        co_return;
                    self->scheduleReload(false);
                }
            }));
    }
}

namespace {

// Owned by the slot it fills, as the shell's other pages are.
QQuickItem* adopted(QQuickItem* item, const MainContentContext& context, const char* what)
{
    if (!item) {
        fdn::Logger(QStringLiteral("com.vorela.ai-assistant.HomeFlowIntegration"))
            .error(QStringLiteral("Home %1 not made").arg(QLatin1String(what)));
        return nullptr;
    }
    item->setParentItem(context.parent);
    item->setParent(context.parent);
    return item;
}

} // namespace

QQuickItem* HomeFlowIntegration::makePage(const MainContentContext& context)
{
    return adopted(m_flow->makeRootView(context.engine), context, "page");
}

QQuickItem* HomeFlowIntegration::makeHeaderAccessory(const MainContentContext& context)
{
    return adopted(m_flow->makeHeaderAccessory(context.engine), context, "search field");
}

void HomeFlowIntegration::userChanged(const std::optional<QString>& userId)
{
    if (userId == m_lastObservedUserId)
        return;
    m_lastObservedUserId = userId;
    m_flow->resetStatistics();
    m_userDefaultsStore->switchUser(userId);
    m_flow->refreshLibraryCard();
    scheduleReload(true);
}

void HomeFlowIntegration::scheduleReload(bool accountChange)
{
    const std::weak_ptr<HomeFlowIntegration> weak = weak_from_this();
    m_timelineReloadScheduler->schedule(accountChange, [weak](bool flag) -> QCoro::Task<void> {
        const auto self = weak.lock();
        if (!self)
            co_return;
        if (flag)
            co_await self->m_flow->refreshHistory();
        else
            co_await self->m_flow->reloadHistory();
    });
}

QCoro::Task<void> HomeFlowIntegration::applyShortcuts(std::weak_ptr<HomeFlowIntegration> integration)
{
    std::shared_ptr<UserPreferencesInteractor> preferences;
    if (const auto self = integration.lock())
        preferences = self->m_services.currentUserObserver->preferencesInteractor();
    if (!preferences)
        co_return;
    const ShortcutsKit::ShortcutSetting handsFree =
        co_await preferences->dictation()->handsFreeShortcut->currentValue();
    const ShortcutsKit::ShortcutSetting hold = co_await preferences->dictation()->holdToDictateShortcut->currentValue();
    const ShortcutsKit::ShortcutSetting listen = co_await preferences->playback()->playShortcut->currentValue();
    if (const auto self = integration.lock())
        self->m_flow->updateShortcuts(handsFree, hold, listen);
}

} // namespace vorela
