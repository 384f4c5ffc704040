#pragma once
// Holds the user's settings groups for the life of the process and re-binds them to a user's
// stored settings by numbered activations.

#include "Settings/dictation_user_settings.h"
#include "Settings/local_settings_accessor.h"
#include "Settings/playback_user_settings.h"

#include "Foundation/executor.h"
#include "Foundation/follow.h"
#include "Foundation/notification_center.h"
#include "Foundation/oneshot.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace vorela {

class UserPreferencesProviding
{
public:
    virtual ~UserPreferencesProviding() = default;
    virtual const std::shared_ptr<DictationUserSettings>& dictation() const = 0;
    virtual const std::shared_ptr<PlaybackUserSettings>& playback() const = 0;
    virtual const std::shared_ptr<GeneralUserSettings>& general() const = 0;
};

class UserPreferencesInteractor final : public UserPreferencesProviding
{
public:
    // Whether an activation is still wanted (the user it was started for is still signed in).
    using CurrencyPredicate = std::function<QCoro::Task<bool>()>;

    // Activations run on `executor`: the main thread unless told otherwise. Each shortcut read in
    // its old stored form is told of on `notices`, when given.
    explicit UserPreferencesInteractor(fdn::Executor& executor = fdn::mainExecutor(),
                                       std::shared_ptr<fdn::NotificationCenter> notices = nullptr);
    ~UserPreferencesInteractor() override;

    const std::shared_ptr<DictationUserSettings>& dictation() const override { return m_dictation; }
    const std::shared_ptr<PlaybackUserSettings>& playback() const override { return m_playback; }
    const std::shared_ptr<GeneralUserSettings>& general() const override { return m_general; }
    // Null when none was given.
    const std::shared_ptr<fdn::NotificationCenter>& notices() const { return m_notices; }

    // Starts a new activation, superseding the running one, and returns at once.
    void activate(std::shared_ptr<LocalSettingsAccessorType> accessor, CurrencyPredicate isCurrent);
    // Returns when the activation current at the call has ended (or at once when there is none,
    // or when `token` fires). Never throws.
    QCoro::Task<void> awaitActivation(std::stop_token token = {});
    // The latest activation has ended and succeeded.
    bool isCurrentActivationSuccessful() const;
    // The latest activation has not ended yet.
    bool isActivating() const;

private:
    struct Activations
    {
        std::mutex mutex;
        fdn::AnyTask activationTask;
        int activationGeneration = 0;
        int completedActivationGeneration = 0;
        std::optional<int> successfulActivationGeneration;
        std::map<QUuid, std::pair<int, fdn::OneShot<bool>>> activationWaiters;

        void completeActivationWaiters(int generation, bool success);
    };

    fdn::Executor& m_executor;
    const std::shared_ptr<fdn::NotificationCenter> m_notices;
    const std::shared_ptr<DictationUserSettings> m_dictation;
    const std::shared_ptr<PlaybackUserSettings> m_playback;
    const std::shared_ptr<GeneralUserSettings> m_general;
    const std::shared_ptr<Activations> m_activations;
};

// The observation tasks with which a feature follows settings; cancelled together.
class SettingsObserver
{
public:
    SettingsObserver() = default;
    ~SettingsObserver() { cancelAll(); }
    SettingsObserver(const SettingsObserver&) = delete;
    SettingsObserver& operator=(const SettingsObserver&) = delete;

    std::vector<fdn::AnyTask> tasks;
    // In list order; the list is empty afterwards.
    void cancelAll();

    // Hands each value of `setting`, the current one first, to `apply` with `target` on the main
    // thread; ends when cancelled, when the setting's stream ends or at the first value after
    // the target is gone. Holds both weakly.
    template<typename T, typename Target>
    void observe(const SettingPtr<T>& setting, const std::shared_ptr<Target>& target,
                 std::function<void(Target&, const T&)> apply)
    {
        std::weak_ptr<const Setting<T>> weakSetting = setting;
        std::weak_ptr<Target> weakTarget = target;
        tasks.push_back(
            fdn::spawn(fdn::mainExecutor(),
                       [weakSetting, weakTarget, apply = std::move(apply)](std::stop_token token) -> QCoro::Task<void> {
                           fdn::AsyncStream<T> values;
                           if (const auto strong = weakSetting.lock())
                               values = strong->stream();
                           else
                               co_return;
                           co_await fdn::forEachWhileAlive(weakTarget, std::move(values), token, apply);
                       }));
    }
};

} // namespace vorela
