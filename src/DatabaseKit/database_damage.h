#pragma once

// What SQLite would pass over without a word when it opens a database: a write-ahead log whose
// header or frames are spoilt, or one shorter than its index says. SQLite then reads the main
// file alone, and its next write starts the log again over what was there; so the files are
// judged before SQLite sees them, and a damaged set is moved aside whole rather than repaired.

#include <QString>

#include <optional>

namespace DatabaseKit {

// What is wrong with the "-wal" (and "-shm") beside the database at `path`; nothing when they
// are sound, absent, or say nothing about each other.
std::optional<QString> journalDamage(const QString& path);

// Moves the database at `path` and its "-wal", "-shm" and "-journal" into a new private folder
// "damaged/<file name>-<UTC time>" beside it, and returns that folder. Renames only: nothing is
// copied or written over. Throws DatabaseKitError::openFailed when a file cannot be moved.
QString setAsideDatabaseFiles(const QString& path);

} // namespace DatabaseKit
