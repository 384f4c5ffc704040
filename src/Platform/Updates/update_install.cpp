#include "Platform/Updates/update_install.h"

#include "Platform/ModelArchive/model_archive.h"
#include "Platform/Updates/update_feed.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::Updates {

namespace {

const QString downloadPrefix = QStringLiteral(".download-");
const QString stagingPrefix = QStringLiteral(".staging-");

bool isSafeBuildName(const QString& build)
{
    if (build.isEmpty() || build.startsWith(QLatin1Char('.')) || build.size() > 64)
        return false;
    for (const QChar c : build)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-')) || c.unicode() > 127)
            return false;
    return true;
}

QString linkTarget(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    char buffer[4096];
    const ssize_t n = ::readlink(name.constData(), buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return QFile::decodeName(QByteArray(buffer, n));
}

// The build number an unpacked build names, read through no link; none when absent or unreadable.
std::optional<QString> readBuildNumber(const QString& folder)
{
    const QString path = folder + QLatin1Char('/') + QLatin1String(buildNumberInBuild);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char buffer[128];
    ssize_t total = 0;
    while (total < ssize_t(sizeof buffer)) {
        const ssize_t n = ::read(fd, buffer + total, sizeof buffer - size_t(total));
        if (n <= 0)
            break;
        total += n;
    }
    ::close(fd);
    const QString text = QString::fromLatin1(buffer, total).trimmed();
    if (text.isEmpty() || total == ssize_t(sizeof buffer))
        return std::nullopt;
    return text;
}

bool syncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

InstallationLookup findUserOwnedInstallation(const QString& executable)
{
    InstallationLookup lookup;
    const QFileInfo program(executable);
    // The running program is the application (<build>/libexec/vorela/vorela) behind the command
    // in <build>/bin, or that command itself.
    QString folder = program.absolutePath();
    if (folder.endsWith(QLatin1String("/libexec/vorela")))
        folder.chop(int(qstrlen("/libexec/vorela")));
    else if (folder.endsWith(QLatin1String("/bin")))
        folder.chop(int(qstrlen("/bin")));
    else {
        lookup.reason = QStringLiteral("not installed as a user-owned build (no bin folder)");
        return lookup;
    }
    const QDir build(folder);
    QDir versions = build;
    versions.cdUp();
    if (versions.dirName() != QLatin1String("versions")) {
        lookup.reason = QStringLiteral("not installed as a user-owned build (no versions folder)");
        return lookup;
    }
    QDir prefix = versions;
    prefix.cdUp();
    Installation installation{prefix.absolutePath(), build.dirName()};
    const QString target = linkTarget(installation.currentLink());
    if (target != QStringLiteral("versions/") + installation.currentBuild) {
        lookup.reason = QStringLiteral("the current link does not name the running build");
        return lookup;
    }
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(versions.absolutePath()).constData(), &info) != 0 || info.st_uid != ::getuid()
        || ::access(QFile::encodeName(versions.absolutePath()).constData(), W_OK) != 0) {
        lookup.reason = QStringLiteral("the installation is not the user's own");
        return lookup;
    }
    lookup.installation = installation;
    return lookup;
}

void discardLeftovers(const Installation& installation)
{
    QDir versions(installation.versionsFolder());
    const QStringList names = versions.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = versions.filePath(name);
        if (name.startsWith(downloadPrefix) || name.startsWith(QStringLiteral(".current-")))
            QFile::remove(path);
        else if (name.startsWith(stagingPrefix) && !QFileInfo(path).isSymLink())
            QDir(path).removeRecursively();
    }
}

std::optional<QString> newDownloadPath(const Installation& installation)
{
    const QString path = installation.versionsFolder() + QLatin1Char('/') + downloadPrefix
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".zip");
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0)
        return std::nullopt;
    ::close(fd);
    return path;
}

std::optional<StagingError> stageBuild(const Installation& installation, const QString& archivePath,
                                       const QString& build, quint64 maxUnpackedBytes)
{
    if (!isSafeBuildName(build))
        return StagingError{false, QStringLiteral("build number unusable as a folder name")};
    if (build == installation.currentBuild)
        return StagingError{true, QStringLiteral("the running build")};
    const QString staging = installation.versionsFolder() + QLatin1Char('/') + stagingPrefix
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (::mkdir(QFile::encodeName(staging).constData(), 0755) != 0)
        return StagingError{false, QStringLiteral("cannot create a folder beside the builds")};
    auto fail = [&](const QString& why, bool wrongBuild = false) -> std::optional<StagingError> {
        QDir(staging).removeRecursively();
        return StagingError{wrongBuild, why};
    };
    ModelArchiveOptions options;
    options.keepExecutableBits = true;
    options.maxTotalSize = maxUnpackedBytes;
    if (const auto error = extractModelArchive(archivePath, staging, options))
        return fail(QStringLiteral("unpacking refused: ") + describe(*error));
    const QString program = staging + QLatin1Char('/') + QLatin1String(programInBuild);
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(program).constData(), &info) != 0 || !S_ISREG(info.st_mode)
        || (info.st_mode & S_IXUSR) == 0)
        return fail(QStringLiteral("the archive holds no program"));
    // The signature covers the archive, not the feed's number for it: the number inside decides.
    const std::optional<QString> archived = readBuildNumber(staging);
    if (!archived)
        return fail(QStringLiteral("the archive names no build number"), true);
    if (*archived != build)
        return fail(QStringLiteral("the archive holds build %1, not the announced %2").arg(*archived, build), true);
    if (compareBuildNumbers(*archived, installation.currentBuild) <= 0)
        return fail(
            QStringLiteral("build %1 is not newer than the running build %2").arg(*archived, installation.currentBuild),
            true);
    // The folders unpack private; the build is readable as an installed program is.
    QDirIterator folders(staging, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (folders.hasNext())
        ::chmod(QFile::encodeName(folders.next()).constData(), 0755);
    const QString final = installation.versionsFolder() + QLatin1Char('/') + build;
    if (QFileInfo(final).isSymLink() || QFileInfo::exists(final)) {
        // A build staged before (an earlier cycle) is replaced by this one.
        if (QFileInfo(final).isSymLink() ? !QFile::remove(final) : !QDir(final).removeRecursively())
            return fail(QStringLiteral("an older copy of this build is in the way"));
    }
    if (::rename(QFile::encodeName(staging).constData(), QFile::encodeName(final).constData()) != 0)
        return fail(QStringLiteral("cannot move the build into place"));
    syncFolder(installation.versionsFolder());
    return std::nullopt;
}

std::optional<QString> switchCurrentBuild(const Installation& installation, const QString& build)
{
    if (!isSafeBuildName(build))
        return QStringLiteral("build number unusable as a folder name");
    const QString program = installation.versionsFolder() + QLatin1Char('/') + build + QLatin1Char('/')
        + QLatin1String(programInBuild);
    if (::access(QFile::encodeName(program).constData(), X_OK) != 0)
        return QStringLiteral("the staged build is gone");
    const QString fresh = installation.versionsFolder() + QStringLiteral("/.current-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray target = QFile::encodeName(QStringLiteral("versions/") + build);
    if (::symlink(target.constData(), QFile::encodeName(fresh).constData()) != 0)
        return QStringLiteral("cannot make the new link");
    if (::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(installation.currentLink()).constData())
        != 0) {
        QFile::remove(fresh);
        return QStringLiteral("cannot switch the current link");
    }
    syncFolder(installation.prefix);
    return std::nullopt;
}

} // namespace Platform::Updates
