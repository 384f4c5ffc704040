#pragma once
// Ducking through the sound server, on a connection of its own: every stream of another process
// is lowered (or muted) through its own volume, the journal written first; a guardian process
// gives it all back if we die (duck_guardian.h).

#include "Platform/AudioDucking/output_ducker.h"

#include <QString>

#include <chrono>
#include <memory>

namespace fdn {
class Executor;
}

namespace Platform {

struct PulseDuckerOptions
{
    // Empty: the default server.
    QString server;
    // The bound of every wait on the server.
    std::chrono::milliseconds timeout{2000};
    // Empty: duckJournalFolder().
    QString journalFolder;
};

class PulseOutputDucker final : public OutputDucker
{
public:
    // Every call comes from `executor`, which also handles the streams that start while ducking;
    // it outlives this object.
    explicit PulseOutputDucker(fdn::Executor& executor, PulseDuckerOptions options = {});
    // Gives back what is still ducked.
    ~PulseOutputDucker() override;

    bool duck(float level, bool mute) override;
    void restore() override;
    void restoreLeftovers() override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Gives back every stream in the journal at `path` whose sound is still as ducking left it, and
// removes the journal once nothing is left to do. False when the server could not be asked (the
// journal then stays for a later try).
bool restoreDuckJournal(const QString& path, const QString& server, std::chrono::milliseconds timeout);

} // namespace Platform
