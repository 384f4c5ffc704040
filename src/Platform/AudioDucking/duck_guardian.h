#pragma once
// The guardian of a duck: `<this executable> --audio-duck-guardian <journal>`, a small process in
// a session of its own holding one end of a socket whose other end only we hold. When that end
// closes -- we quit, crashed or were killed with -9 -- it gives back what the journal still
// lists. A clean restore empties the journal first, so the guardian then has nothing to do.

#include <QByteArray>
#include <QString>

#include <optional>

namespace Platform {

inline constexpr char audioDuckGuardianArgument[] = "--audio-duck-guardian";

// With `--audio-duck-guardian <journal>` as the arguments runs the guardian and returns its exit
// status; otherwise makes this executable the guardian's program and returns nothing. For main(),
// before anything else.
std::optional<int> runAudioDuckGuardianIfRequested(int argc, char** argv);

// The program started as guardian; empty (where every process starts): ducks go unguarded and
// rely on the journal's replay at the next start.
void setAudioDuckGuardianProgram(const QByteArray& program);

// One running guardian of this process's journal.
class DuckGuardian
{
public:
    DuckGuardian() = default;
    // Closes our end: the guardian then restores what the journal lists and ends.
    ~DuckGuardian();
    DuckGuardian(const DuckGuardian&) = delete;
    DuckGuardian& operator=(const DuckGuardian&) = delete;

    // Starts a guardian of `journalPath` unless one is still running. False when none runs.
    bool ensureRunning(const QString& journalPath);
    // The guardian's process id, or -1.
    int pid() const { return m_pid; }

private:
    void release();

    int m_pid = -1;
    int m_channel = -1;
};

} // namespace Platform
