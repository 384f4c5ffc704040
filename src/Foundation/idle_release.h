#pragma once
// What an owner of a large model or engine frees once it has gone unused for a while: one wait on
// the owner's executor however many uses come meanwhile, each moving its end on. Unlike a
// `Debouncer`, a use starts no task: a detector uses its model on every frame.
#include "Foundation/clock.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace fdn {

class Executor;

// When the release comes after the last use, and on which clock.
struct IdleReleaseTime
{
    // Null: the system's.
    Clock* clock = nullptr;
    // max: never.
    std::chrono::milliseconds after = std::chrono::milliseconds::max();
};

class IdleRelease
{
public:
    // `release` runs on the executor of the use that started the wait, never after this object went.
    IdleRelease(IdleReleaseTime time, std::function<void()> release);
    ~IdleRelease();
    IdleRelease(const IdleRelease&) = delete;
    IdleRelease& operator=(const IdleRelease&) = delete;

    // After each use that leaves something held, on `executor`: the release's time moves on, and
    // its wait starts there unless one waits already. An `owner` given is held while the release
    // runs, and a gone one releases nothing.
    void used(Executor& executor, std::optional<std::weak_ptr<void>> owner = std::nullopt);

private:
    struct State;
    static QCoro::Task<void> waitForIdle(std::weak_ptr<State> weak, std::stop_token stop);

    std::shared_ptr<State> m_state;
    std::stop_source m_end;
};

} // namespace fdn
