#include "Foundation/private_files.h"

#include "Foundation/paths.h"

#include <QDir>
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fdn::files {

namespace {

constexpr mode_t kOthersBits = S_IRWXG | S_IRWXO;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// Narrowed through a descriptor opened without following a link: a link put in a folder's
// place never has its target's mode changed.
void narrowFolder(const QByteArray& native)
{
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0 && (info.st_mode & kOthersBits) != 0 && info.st_uid == ::geteuid())
        ::fchmod(fd, info.st_mode & 07700);
    ::close(fd);
}

// Where the program's own folders start: below the per-user base folder holding `folder`.
qsizetype ownedFrom(const QString& folder)
{
    for (const QString& base :
         {paths::applicationSupportDirectory(), paths::cachesDirectory(), paths::configDirectory()}) {
        const QString clean = QDir::cleanPath(base);
        if (!clean.isEmpty() && folder.startsWith(clean + QLatin1Char('/')))
            return clean.size() + 1;
    }
    return folder.size(); // only the folder itself
}

} // namespace

bool makePrivateFolder(const QString& folder, QString* error, ExistingFolders existing)
{
    const QString clean = QDir::cleanPath(folder);
    if (clean.isEmpty()) {
        setError(error, QStringLiteral("No folder named"));
        return false;
    }
    const qsizetype owned = existing == ExistingFolders::narrow ? ownedFrom(clean) : -1;
    qsizetype next = clean.startsWith(QLatin1Char('/')) ? 1 : 0;
    while (true) {
        const qsizetype slash = clean.indexOf(QLatin1Char('/'), next);
        const QString prefix = slash < 0 ? clean : clean.left(slash);
        const QByteArray native = QFile::encodeName(prefix);
        if (::mkdir(native.constData(), 0700) != 0) {
            if (errno != EEXIST) {
                setError(error, errnoText(errno));
                return false;
            }
            if (owned >= 0 && prefix.size() >= owned)
                narrowFolder(native);
        }
        if (slash < 0)
            break;
        next = slash + 1;
    }
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(clean).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        setError(error, QStringLiteral("Not a directory"));
        return false;
    }
    return true;
}

namespace {

std::atomic<int> savedSessionUmask{-1};

void narrowTreeAt(int parent, const char* name, int depth)
{
    // Deep enough for any store of ours; a loop of bind mounts cannot hold the start-up.
    if (depth > 32)
        return;
    struct stat info
    {
    };
    // Only folders and plain files of ours are opened at all (never a device or a pipe).
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || info.st_uid != ::geteuid()
        || !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)))
        return;
    const int fd = ::openat(parent, name,
                            O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (S_ISDIR(info.st_mode) ? O_DIRECTORY : 0));
    if (fd < 0)
        return;
    if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode))) {
        ::close(fd);
        return;
    }
    const mode_t wanted = S_ISDIR(info.st_mode) ? (info.st_mode & 07700) | 0700 : info.st_mode & 07600;
    if ((info.st_mode & 07777) != wanted)
        ::fchmod(fd, wanted);
    if (!S_ISDIR(info.st_mode)) {
        ::close(fd);
        return;
    }
    DIR* dir = ::fdopendir(fd); // takes the descriptor
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        narrowTreeAt(::dirfd(dir), entry->d_name, depth + 1);
    }
    ::closedir(dir);
}

} // namespace

void restrictProcessUmask()
{
    const mode_t previous = ::umask(077);
    int expected = -1;
    savedSessionUmask.compare_exchange_strong(expected, int(previous));
}

mode_t sessionUmask()
{
    const int saved = savedSessionUmask.load();
    if (saved >= 0)
        return mode_t(saved);
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

void resetSessionUmaskForTesting()
{
    savedSessionUmask.store(-1);
}

SessionUmaskScope::SessionUmaskScope() : m_restricted(::umask(sessionUmask())) {}

SessionUmaskScope::~SessionUmaskScope()
{
    ::umask(m_restricted);
}

void narrowTree(const QString& folder)
{
    const QString clean = QDir::cleanPath(folder);
    if (clean.isEmpty())
        return;
    narrowTreeAt(AT_FDCWD, QFile::encodeName(clean).constData(), 0);
}

int openPrivateFile(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0 && (info.st_mode & kOthersBits) != 0)
        ::fchmod(fd, info.st_mode & 07700);
    return fd;
}

bool writePrivateFile(const QString& path, const QByteArray& data, QString* error, int* errorNumber)
{
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    // mkostemp makes the file 0600 from the start.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        if (errorNumber)
            *errorNumber = errno;
        setError(error, errnoText(errno));
        return false;
    }
    qsizetype done = 0;
    int failure = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failure = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && ::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(temporary.constData());
        if (errorNumber)
            *errorNumber = failure;
        setError(error, errnoText(failure));
        return false;
    }
    return true;
}

} // namespace fdn::files
