// The user's own folders and files: created private (folders 0700, files 0600) whatever the
// process's umask allows, so no other account ever gets a moment to read them.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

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

// From now on everything the process (and what it starts) creates is private: umask 077,
// whatever the session's umask allows. Call first thing at start-up, before any thread.
void restrictProcessUmask();
// The session's umask from before restrictProcessUmask() (the current one when it never ran):
// for files the user asks for in a place of their own choosing, such as an export.
mode_t sessionUmask();
// Tests: forget the session's umask, as if restrictProcessUmask() never ran.
void resetSessionUmaskForTesting();

// While it lives the process's umask is the session's, for starting the user's own programs (a
// browser, a settings panel): what they create later is theirs to share as the session allows.
class SessionUmaskScope
{
public:
    SessionUmaskScope();
    ~SessionUmaskScope();
    SessionUmaskScope(const SessionUmaskScope&) = delete;
    SessionUmaskScope& operator=(const SessionUmaskScope&) = delete;

private:
    mode_t m_restricted;
};

// `folder` and everything below it made 0700 (folders) and 0600 (files), for what an earlier
// version or another library made wider. Links are never followed nor changed, nor is anything
// another account owns. Nothing when the folder is missing.
void narrowTree(const QString& folder);

} // namespace fdn::files
