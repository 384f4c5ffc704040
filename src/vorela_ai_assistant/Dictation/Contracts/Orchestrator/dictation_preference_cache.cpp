#include "Dictation/Contracts/Orchestrator/dictation_preference_cache.h"

#include "Settings/dictation_user_settings.h"

#include "Foundation/follow.h"

namespace vorela {

namespace {

using Engine = DictationFlow::DictationEngine;

fdn::TaskHandle<void> follow(std::weak_ptr<DictationPreferenceCache> cache, fdn::AsyncStream<Engine> values)
{
    return fdn::followWhileAlive(fdn::mainExecutor(), std::move(cache), std::move(values),
                                 [](DictationPreferenceCache& held, Engine value) { held.engine = value; });
}

} // namespace

QCoro::Task<void> DictationPreferenceCache::start(std::shared_ptr<DictationUserSettings> settings)
{
    const std::weak_ptr<DictationPreferenceCache> weak = weak_from_this();
    const Engine current = co_await settings->engine->currentValue();
    engine = current;
    // The stream starts with the value just read, then every change.
    observeTasks.push_back(follow(weak, settings->engine->stream()));
}

} // namespace vorela
