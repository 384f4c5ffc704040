#include "DictationSession/dictation_preference_cache.h"

#include "Settings/dictation_user_settings.h"

namespace vorela {

namespace {

using Engine = DictationFlow::DictationEngine;

fdn::TaskHandle<void> follow(std::weak_ptr<DictationPreferenceCache> cache, fdn::AsyncStream<Engine> values)
{
    return fdn::spawn(fdn::mainExecutor(),
                      [cache = std::move(cache), values = std::move(values)]() mutable -> QCoro::Task<void> {
                          while (const std::optional<Engine> value = co_await values.next()) {
                              const std::shared_ptr<DictationPreferenceCache> held = cache.lock();
                              if (!held)
                                  co_return;
                              held->engine = *value;
                          }
                      });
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
