#pragma once
// The write-ahead record of what ducking changed: every lowered stream is written here before
// its volume is, so that a crash, a kill or a sound server restart never leaves another program
// quiet. One file per process, 0600, in the program's data folder; it goes once all is back.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace Platform {

// One stream of another program as ducking found and changed it. Volumes are the sound
// server's raw per-channel values.
struct DuckedStream
{
    // The server instance the index belongs to: after a restart indices mean other streams.
    std::uint32_t serverCookie = 0;
    std::uint32_t sinkInput = 0;
    QString application;
    // The key under which the server remembers the program's volume; empty: none.
    QString restoreKey;
    // Muted instead of lowered: only the mute state is given back.
    bool muteMode = false;
    std::vector<std::uint32_t> originalVolume;
    bool originalMute = false;
    std::vector<std::uint32_t> duckedVolume;
    bool duckedMute = false;

    bool operator==(const DuckedStream&) const = default;
};

QByteArray encodeDuckJournal(const std::vector<DuckedStream>& streams);
// Every whole, intact entry; a torn or altered line is left out, a foreign file gives none.
std::vector<DuckedStream> decodeDuckJournal(const QByteArray& bytes);

// "<data folder>/AudioDucking".
QString duckJournalFolder();
// The journal of process `pid` in `folder`.
QString duckJournalPath(const QString& folder, long long pid);
// Every journal in `folder`, oldest process's first; none when the folder is missing.
QStringList duckJournals(const QString& folder);

// Replaces the journal at `path` at once (0600, its folder made 0700). False with the reason.
bool writeDuckJournal(const QString& path, const std::vector<DuckedStream>& streams, QString* error = nullptr);
std::vector<DuckedStream> readDuckJournal(const QString& path);
void removeDuckJournal(const QString& path);

} // namespace Platform
