#pragma once
// The user-owned installation the updater replaces: <prefix>/versions/<build>/ holds one build
// (bin/vorela and what it needs), <prefix>/current is a link to the running one. A new build is
// unpacked beside the others and only a rename of a new link over `current` switches to it, so
// a process killed at any step leaves a runnable `current`. Nothing here follows a link it did
// not make.

#include <QString>

#include <optional>

namespace Platform::Updates {

inline constexpr char programInBuild[] = "bin/vorela";
// The build number the build carries (installed with it, so inside its signed archive): the
// feed's number for an archive is believed only when the archive says the same.
inline constexpr char buildNumberInBuild[] = "share/vorela/build.txt";

struct Installation
{
    QString prefix;
    QString currentBuild;

    QString versionsFolder() const { return prefix + QStringLiteral("/versions"); }
    QString currentLink() const { return prefix + QStringLiteral("/current"); }
    // The program through the link: what a relaunch starts.
    QString currentProgram() const { return currentLink() + QLatin1Char('/') + QLatin1String(programInBuild); }
};

// The installation that `executable` (resolved, as the kernel reports it) belongs to: its folder
// is <prefix>/versions/<build>/bin, <prefix>/current names that build, and the user may write
// <prefix>/versions. Else why not (a package-managed or unpacked-anywhere copy).
struct InstallationLookup
{
    std::optional<Installation> installation;
    QString reason;
};
InstallationLookup findUserOwnedInstallation(const QString& executable);

// Removes what a killed update left: partial downloads and half-unpacked builds.
void discardLeftovers(const Installation& installation);

// A private file for a download under <prefix>/versions, or none.
std::optional<QString> newDownloadPath(const Installation& installation);

struct StagingError
{
    // The archive is a build, but not the announced one or not newer than the running one: a
    // genuinely signed older archive offered under a newer number.
    bool wrongBuild = false;
    QString reason;
};

// Unpacks the archive into a hidden folder beside the builds, checks that it holds an executable
// bin/vorela and says it is `build`, a build newer than the running one, and renames it to
// versions/<build>. None on success; nothing is left behind on failure. An existing
// versions/<build> is replaced only when it is not `current`.
std::optional<StagingError> stageBuild(const Installation& installation, const QString& archivePath,
                                       const QString& build, quint64 maxUnpackedBytes);

// Points `current` at versions/<build> by renaming a new link over it.
std::optional<QString> switchCurrentBuild(const Installation& installation, const QString& build);

} // namespace Platform::Updates
