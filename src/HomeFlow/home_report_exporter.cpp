#include "HomeFlow/home_report_exporter.h"

#include "Foundation/private_files.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace HomeFlow {

namespace {

constexpr std::size_t kBlockSize = 1 << 16;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void fail(const QString& what, const QString& path, int error)
{
    throw HomeExportError(what + QStringLiteral(" ") + path + QStringLiteral(": ") + errnoText(error));
}

class Fd
{
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A file the user places where they chose gets the session's own mode, not the program's private one.
mode_t newFileMode()
{
    return 0666 & ~fdn::files::sessionUmask();
}

void syncFolder(const QString& folder)
{
    const Fd dir(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

QString localPath(const QUrl& url)
{
    return url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : QString();
}

// The last component of the URL's path, trailing slashes ignored.
QString lastPathComponent(const QUrl& url)
{
    QString path = url.path();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? path : path.mid(slash + 1);
}

void makeFolder(const QString& path)
{
    if (!QDir().mkpath(path) || !QFileInfo(path).isDir())
        throw HomeExportError(QStringLiteral("Cannot create the folder ") + path);
}

} // namespace

HomeExportError::HomeExportError(const QString& message) : std::runtime_error(message.toStdString()) {}

void HomeReportExporter::replaceItem(const QUrl& destination, const QUrl& source) const
{
    const QString from = localPath(source);
    const QString to = localPath(destination);
    if (from.isEmpty())
        throw HomeExportError(QStringLiteral("Not a local file: ") + source.toString());
    if (to.isEmpty())
        throw HomeExportError(QStringLiteral("Not a local file: ") + destination.toString());

    const Fd in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        fail(QStringLiteral("Cannot open"), from, errno);
    struct stat info
    {
    };
    if (::fstat(in.get(), &info) != 0)
        fail(QStringLiteral("Cannot read"), from, errno);
    if (!S_ISREG(info.st_mode))
        throw HomeExportError(QStringLiteral("Not a regular file: ") + from);

    const QFileInfo target(to);
    const QString folder = target.absolutePath();
    QByteArray temp = QFile::encodeName(folder + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    Fd out(::mkostemp(temp.data(), O_CLOEXEC));
    if (out.get() < 0)
        fail(QStringLiteral("Cannot write into"), folder, errno);
    const auto discard = [&temp] { ::unlink(temp.constData()); };

    std::vector<char> block(kBlockSize);
    for (;;) {
        const ssize_t n = ::read(in.get(), block.data(), block.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            discard();
            fail(QStringLiteral("Cannot read"), from, error);
        }
        if (n == 0)
            break;
        if (!writeAll(out.get(), block.data(), static_cast<std::size_t>(n))) {
            const int error = errno;
            discard();
            fail(QStringLiteral("Cannot write"), to, error);
        }
    }
    if (::fchmod(out.get(), newFileMode()) != 0 || ::fsync(out.get()) != 0 || ::close(out.release()) != 0) {
        const int error = errno;
        discard();
        fail(QStringLiteral("Cannot write"), to, error);
    }

    // A folder in the way goes only once the copy is complete.
    struct stat existing
    {
    };
    if (::lstat(QFile::encodeName(to).constData(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        if (!QDir(to).removeRecursively()) {
            discard();
            throw HomeExportError(QStringLiteral("Cannot replace the folder ") + to);
        }
    }
    if (::rename(temp.constData(), QFile::encodeName(to).constData()) != 0) {
        const int error = errno;
        discard();
        fail(QStringLiteral("Cannot write"), to, error);
    }
    syncFolder(folder);
}

std::optional<QString> HomeReportExporter::safeFileName(const QString& name)
{
    if (name.isEmpty() || name == u"." || name == u".." || name.startsWith(u'/'))
        return std::nullopt;
    const QStringList pieces = name.split(u'/', Qt::KeepEmptyParts);
    for (const QString& piece : pieces) {
        if (piece == u"..")
            return std::nullopt;
    }
    const QString last = pieces.isEmpty() ? QString() : pieces.last();
    if (last.isEmpty() || last == u"." || last == u"..")
        return std::nullopt;
    return last;
}

void HomeReportExporter::writeReport(const HomeDictationSession& session, const QUrl& folder,
                                     const HomeContainmentCheck& isInsideStorage) const
{
    const QString root = localPath(folder);
    if (root.isEmpty())
        throw HomeExportError(QStringLiteral("Not a local folder: ") + folder.toString());
    makeFolder(root);

    // Paths come from stored rows: only files inside the storage folder are read.
    const auto copyInto = [&](const QString& destination, const QUrl& source) {
        const QString from = localPath(source);
        if (from.isEmpty() || !isInsideStorage || !isInsideStorage(from))
            throw HomeExportError(QStringLiteral("No such file: ") + source.toString());
        replaceItem(QUrl::fromLocalFile(destination), source);
    };

    if (const auto& log = session.logFileURL())
        copyInto(root + QStringLiteral("/session.log"), *log);
    if (const auto& audio = session.audioFileURL())
        copyInto(root + QStringLiteral("/recording.wav"), *audio);
    if (!session.audioChunkURLs().isEmpty()) {
        const QString chunks = root + QStringLiteral("/chunks");
        makeFolder(chunks);
        for (const QUrl& chunk : session.audioChunkURLs()) {
            const auto name = safeFileName(lastPathComponent(chunk));
            if (!name)
                continue;
            try {
                copyInto(chunks + u'/' + *name, chunk);
            } catch (const HomeExportError&) {
                // A chunk that cannot be copied is left out; the others still go in.
            }
        }
    }
}

} // namespace HomeFlow
