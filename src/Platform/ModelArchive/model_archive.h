#pragma once

// Unpacks a model archive (ZIP) into a folder. The archive's names come from outside, so every
// entry is checked before anything is written: no absolute names, no ".." or "." parts, no
// backslashes, no name twice, no link whose target leaves the folder. Files are written through
// no link (each path part opened without following links) and links are made last.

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
};

QString describe(ModelArchiveError error);

// `folder` must exist; on any error it may hold part of the archive and the caller discards it.
std::optional<ModelArchiveError> extractModelArchive(const QString& archivePath, const QString& folder);

} // namespace Platform
