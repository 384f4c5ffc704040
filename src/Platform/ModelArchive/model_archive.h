#pragma once

// Unpacks a model archive (ZIP) into a folder. The archive's names come from outside, so every
// entry is checked before anything is written: no absolute names, no ".." or "." parts, no
// backslashes, no name twice, no link whose target leaves the folder, no device, pipe or socket.
// Files are written through no link (each path part opened without following links) and links
// are made last.

#include <QString>

#include <optional>

namespace Platform {

enum class ModelArchiveError {
    unreadable, // not a ZIP archive, truncated or inconsistent
    unsafeName, // absolute, "..", ".", backslash or empty part
    duplicateName,
    unsafeLink, // a link whose target is absolute or leaves the folder
    damagedEntry, // CRC mismatch, short entry or unsupported compression
    writeFailed,
    unsafeEntryType, // a device, pipe or socket
    tooLarge, // the entries hold more than the caller's cap
};

struct ModelArchiveOptions
{
    // Keeps the entries' execute bits (a program's files); set-id and sticky bits never survive.
    bool keepExecutableBits = false;
    // The most the entries may hold in all, checked before anything is written; none: no cap.
    std::optional<quint64> maxTotalSize;
};

QString describe(ModelArchiveError error);

// `folder` must exist; on any error it may hold part of the archive and the caller discards it.
std::optional<ModelArchiveError> extractModelArchive(const QString& archivePath, const QString& folder,
                                                     const ModelArchiveOptions& options = {});

} // namespace Platform
