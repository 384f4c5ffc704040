// The user's own folders and files: created private (folders 0700, files 0600) whatever the
// process's umask allows, so no other account ever gets a moment to read them.
#pragma once

#include <QByteArray>
#include <QString>

namespace fdn::files {

enum class ExistingFolders {
    // `folder` and every folder between it and the per-user base folder holding it
    // ($XDG_DATA_HOME, $XDG_CACHE_HOME, $XDG_CONFIG_HOME) lose their group and other bits.
    narrow,
    // Folders that already exist are left as they are (a folder the user chose).
    keep,
};

// mkdir -p giving every folder it makes mode 0700. Links are never narrowed (nor what they
// point at). False, with the reason in `error`, when a part is not a folder or cannot be made.
bool makePrivateFolder(const QString& folder, QString* error = nullptr,
                       ExistingFolders existing = ExistingFolders::narrow);

// ::open(path, flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC) with mode 0600; an existing file wider
// than that is narrowed. The descriptor, or -1 with errno set.
int openPrivateFile(const QString& path, int flags);

// Replaces `path` with `data` at once: a 0600 file beside it, written and synced, renamed over
// it. The folder must exist. False, with the reason in `error` and its errno in `errorNumber`,
// when it could not be written.
bool writePrivateFile(const QString& path, const QByteArray& data, QString* error = nullptr,
                      int* errorNumber = nullptr);

} // namespace fdn::files
