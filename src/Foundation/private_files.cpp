#include "Foundation/private_files.h"

#include "Foundation/paths.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
