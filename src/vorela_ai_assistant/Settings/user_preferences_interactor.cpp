#include "Settings/user_preferences_interactor.h"

#include "Foundation/errors.h"

#include <algorithm>

namespace vorela {

UserPreferencesInteractor::UserPreferencesInteractor(fdn::Executor& executor,
                                                     std::shared_ptr<fdn::NotificationCenter> notices)
    : m_executor(executor)
    , m_notices(std::move(notices))
    , m_dictation(std::make_shared<DictationUserSettings>())
    , m_playback(std::make_shared<PlaybackUserSettings>())
    , m_general(std::make_shared<GeneralUserSettings>())
    , m_activations(std::make_shared<Activations>())
{
    if (!m_notices)
        return;
    const auto tellOfOldForm = [notices = m_notices](const ShortcutSetting& read) {
        if (read.keyCombo && read.keyCombo->readFromLegacyForm())
            ShortcutsKit::KeyCombo::postMigrationEncountered(*notices);
    };
    for (const auto* group : {&m_dictation->shortcutSettings(), &m_playback->shortcutSettings()}) {
        for (const SettingPtr<ShortcutSetting>& setting : *group)
            setting->setReadObserver(tellOfOldForm);
    }
}

UserPreferencesInteractor::~UserPreferencesInteractor()
{
    std::lock_guard lock(m_activations->mutex);
    m_activations->activationTask.cancel();
}

void UserPreferencesInteractor::Activations::completeActivationWaiters(int generation, bool success)
{
    std::vector<fdn::OneShot<bool>> resumed;
    {
        std::lock_guard lock(mutex);
        completedActivationGeneration = std::max(completedActivationGeneration, generation);
        if (success)
            successfulActivationGeneration = generation;
        for (auto it = activationWaiters.begin(); it != activationWaiters.end();) {
            if (it->second.first <= completedActivationGeneration) {
                resumed.push_back(it->second.second);
                it = activationWaiters.erase(it);
            } else {
                ++it;
            }
        }
        if (generation == activationGeneration)
            activationTask = fdn::AnyTask();
    }
    for (const auto& waiter : resumed)
        waiter.resolve(true);
}

void UserPreferencesInteractor::activate(std::shared_ptr<LocalSettingsAccessorType> accessor,
                                         CurrencyPredicate isCurrent)
{
    const std::vector<std::shared_ptr<UserSettingsDomainType>> groups{m_dictation, m_playback, m_general};
    std::lock_guard lock(m_activations->mutex);
    const fdn::AnyTask previous = m_activations->activationTask;
    previous.cancel();
    const int generation = ++m_activations->activationGeneration;
    std::weak_ptr<Activations> weakActivations = m_activations;
    m_activations->activationTask = fdn::spawn(
        m_executor,
        [previous, generation, isCurrent, groups, accessor,
         weakActivations](std::stop_token token) -> QCoro::Task<void> {
            co_await previous.finished();
            auto end = [&](bool success) {
                if (auto activations = weakActivations.lock())
                    activations->completeActivationWaiters(generation, success);
            };
            // Every step is gated: a cancelled or no longer wanted activation ends as failed there.
            auto gate = [&]() -> QCoro::Task<bool> {
                if (token.stop_requested() || weakActivations.expired())
                    co_return false;
                try {
                    co_return co_await isCurrent();
                } catch (...) {
                    co_return false;
                }
            };

            // Each gate's answer is stored before it is tested: g++ 12 miscompiles a co_await condition.
            bool wanted = true;
            for (const auto& group : groups) {
                wanted = co_await gate();
                if (!wanted)
                    co_return end(false);
                co_await group->detachPersistence();
            }

            wanted = co_await gate();
            if (!wanted)
                co_return end(false);
            SettingsMap snapshot;
            bool loaded = true;
            try {
                snapshot = co_await accessor->loadSettings(token);
            } catch (...) {
                loaded = false; // every setting takes its default; the activation counts as failed
            }

            wanted = co_await gate();
            if (!wanted)
                co_return end(false);
            for (const auto& group : groups) {
                wanted = co_await gate();
                if (!wanted)
                    co_return end(false);
                co_await group->sync(snapshot);
            }

            wanted = co_await gate();
            if (!wanted)
                co_return end(false);
            SettingsPersistOperation persist = [isCurrent, accessor](QString key, JSONValue value,
                                                                     std::stop_token writeToken) -> QCoro::Task<void> {
                const bool current = co_await isCurrent();
                if (!current)
                    throw fdn::CancellationError();
                SettingsMap updates;
                updates.emplace(std::move(key), std::move(value));
                co_await accessor->mergeSettings(std::move(updates), writeToken);
            };
            for (const auto& group : groups) {
                wanted = co_await gate();
                if (!wanted)
                    co_return end(false);
                co_await group->attachPersistence(persist);
            }
            end(loaded);
        });
}

QCoro::Task<void> UserPreferencesInteractor::awaitActivation(std::stop_token token)
{
    const std::shared_ptr<Activations> activations = m_activations;
    const QUuid id = QUuid::createUuid();
    fdn::OneShot<bool> resumed;
    {
        std::lock_guard lock(activations->mutex);
        const int generation = activations->activationGeneration;
        if (activations->completedActivationGeneration >= generation || token.stop_requested())
            co_return;
        activations->activationWaiters.emplace(id, std::make_pair(generation, resumed));
    }
    co_await resumed.wait(token);
    std::lock_guard lock(activations->mutex);
    activations->activationWaiters.erase(id); // still there when the wait was cancelled
}

bool UserPreferencesInteractor::isCurrentActivationSuccessful() const
{
    std::lock_guard lock(m_activations->mutex);
    return m_activations->completedActivationGeneration >= m_activations->activationGeneration
        && m_activations->successfulActivationGeneration == m_activations->activationGeneration;
}

bool UserPreferencesInteractor::isActivating() const
{
    std::lock_guard lock(m_activations->mutex);
    return m_activations->completedActivationGeneration < m_activations->activationGeneration;
}

void SettingsObserver::cancelAll()
{
    for (const auto& task : tasks)
        task.cancel();
    tasks.clear();
}

} // namespace vorela
