#pragma once
// Padded copies of chunk audio (silence before and after the chunk, in the chunk file's own
// format) and the level of a whole file. Blocking file work: call it off the main thread.

#include <QString>

#include <optional>

namespace vorela::AudioSilencePadder {

struct PadResult
{
    // The new file, absent when padding failed.
    std::optional<QString> path;
    QString error;
};

// Writes `into`/<UUID>.wav (0600, never through a link): `padSeconds` of silence, every frame of
// the input, the silence again. `into` must exist. Silence frames are padSeconds × rate rounded
// half away from zero, none when negative; a silence or input past 2^32 frames fails.
PadResult padFile(const QString& input, const QString& into, double padSeconds);

// Mean-square level of all samples of all channels in dBFS; negative infinity for digital
// silence, none when the file cannot be read or holds no frames.
std::optional<double> rmsDBFS(const QString& path);

// Makes `folder` with mode 0700; false when anything (a link included) already has its name or
// it cannot be made.
bool makeFolder(const QString& folder, QString* error = nullptr);

// Deletes `folder` and everything in it without following a link: a link inside is removed as a
// link, and a folder path that is itself a link is left alone. A missing folder is no failure.
void removeFolder(const QString& folder);

} // namespace vorela::AudioSilencePadder
