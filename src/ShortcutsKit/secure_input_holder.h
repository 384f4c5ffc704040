#pragma once

// Who holds secure keyboard input (on X11: the other client whose keyboard grab the keyboard
// layer saw), for diagnostics and the application's hints; and the summary of one secure-input
// episode as the hot-key path saw it.

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace ShortcutsKit {

struct SecureInputHolder
{
    qint32 pid = 0;
    // The application id of the process (its desktop-file id), when known.
    std::optional<QString> bundleIdentifier;
    std::optional<QString> localizedName;

    // What the process is known as, when it still runs.
    struct ApplicationRecord
    {
        std::optional<QString> bundleIdentifier;
        std::optional<QString> localizedName;
    };
    // The pid of the keyboard grab's holder as reported (none when no one holds it).
    using HolderPidProvider = std::function<std::optional<std::int64_t>()>;
    // None when no such process runs.
    using ApplicationLookup = std::function<std::optional<ApplicationRecord>(qint32 pid)>;

    // The current holder, none when nobody (or no process we can name) holds the keyboard. On
    // the main thread only.
    static std::optional<SecureInputHolder> current(const HolderPidProvider& holderPid,
                                                    const ApplicationLookup& lookup = runningApplication);
    // The process's record from /proc: its desktop application id and its command name.
    static std::optional<ApplicationRecord> runningApplication(qint32 pid);

    // "<name or 'unknown process'> (pid <pid>[, <bundle identifier>])"
    QString summary() const;
    // The system's login window holds it.
    bool isLoginWindow() const { return bundleIdentifier == QStringLiteral("com.apple.loginwindow"); }

    friend bool operator==(const SecureInputHolder&, const SecureInputHolder&) = default;
};

struct SecureInputEpisodeSummary
{
    int episodeDurationMs = 0;
    // Until the hot keys were registered; absent when that never happened.
    std::optional<int> timeToReadyMs;
    int delivered = 0;
    int rejected = 0;
    int deduped = 0;
    int registeredCount = 0;
    int ineligibleCount = 0;

    friend bool operator==(const SecureInputEpisodeSummary&, const SecureInputEpisodeSummary&) = default;
};

} // namespace ShortcutsKit
