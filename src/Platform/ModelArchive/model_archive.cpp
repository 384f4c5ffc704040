#include "Platform/ModelArchive/model_archive.h"

#include <QByteArrayList>
#include <QFile>
#include <QSet>

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <utility>
#include <vector>

namespace Platform {

namespace {

struct Fd
{
    int fd = -1;
    explicit Fd(int value) : fd(value) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

struct Entry
{
    zip_uint64_t index = 0;
    QByteArrayList parts;
    bool isFolder = false;
    bool isLink = false;
    bool isExecutable = false;
    zip_uint64_t size = 0;
};

using Archive = std::unique_ptr<zip_t, decltype(&zip_discard)>;

// The name split into parts, or nothing when a part could climb out or is ambiguous.
std::optional<QByteArrayList> safeParts(QByteArray name, bool& isFolder)
{
    isFolder = name.endsWith('/');
    if (isFolder)
        name.chop(1);
    if (name.isEmpty() || name.startsWith('/') || name.contains('\\') || name.contains('\0'))
        return std::nullopt;
    const QByteArrayList parts = name.split('/');
    for (const auto& part : parts) {
        if (part.isEmpty() || part == "." || part == "..")
            return std::nullopt;
    }
    return parts;
}

// A link target stays inside when it is relative, climbs with ".." only at its start and never
// above the folder. Later parts may pass through other links, which are held to the same rule.
bool linkStaysInside(const QByteArray& target, qsizetype linkDepth)
{
    if (target.isEmpty() || target.startsWith('/') || target.contains('\\') || target.contains('\0'))
        return false;
    qsizetype depth = linkDepth;
    bool climbing = true;
    for (const auto& part : target.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (!climbing || --depth < 0)
                return false;
        } else {
            climbing = false;
        }
    }
    return true;
}

// Opens (creating when missing) each folder of `parts` below `root`, following no link.
std::optional<Fd> openFolder(int root, const QByteArrayList& parts, qsizetype count)
{
    Fd current(::dup(root));
    if (current.fd < 0)
        return std::nullopt;
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArray& part = parts[i];
        if (::mkdirat(current.fd, part.constData(), 0700) != 0 && errno != EEXIST)
            return std::nullopt;
        Fd next(::openat(current.fd, part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.fd < 0)
            return std::nullopt;
        current = std::move(next);
    }
    return current;
}

bool writeAll(int fd, const char* data, zip_int64_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

std::optional<ModelArchiveError> writeFile(zip_t* archive, const Entry& entry, int root, bool keepExecutableBits)
{
    auto parent = openFolder(root, entry.parts, entry.parts.size() - 1);
    if (!parent)
        return ModelArchiveError::writeFailed;
    Fd out(::openat(parent->fd, entry.parts.last().constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600));
    if (out.fd < 0)
        return ModelArchiveError::writeFailed;
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(archive, entry.index, 0), &zip_fclose);
    if (!file)
        return ModelArchiveError::damagedEntry;
    std::vector<char> buffer(1 << 20);
    zip_uint64_t total = 0;
    for (;;) {
        // The CRC is checked when the last byte has been read: a mismatch makes this read fail.
        const zip_int64_t got = zip_fread(file.get(), buffer.data(), buffer.size());
        if (got < 0)
            return ModelArchiveError::damagedEntry;
        if (got == 0)
            break;
        total += zip_uint64_t(got);
        // An entry that inflates past its stated size is damaged, however far it would go.
        if (total > entry.size)
            return ModelArchiveError::damagedEntry;
        if (!writeAll(out.fd, buffer.data(), got))
            return ModelArchiveError::writeFailed;
    }
    if (total != entry.size)
        return ModelArchiveError::damagedEntry;
    if (keepExecutableBits && entry.isExecutable && ::fchmod(out.fd, 0755) != 0)
        return ModelArchiveError::writeFailed;
    if (::fsync(out.fd) != 0)
        return ModelArchiveError::writeFailed;
    return std::nullopt;
}

std::optional<QByteArray> readLinkTarget(zip_t* archive, const Entry& entry)
{
    if (entry.size == 0 || entry.size > 4096)
        return std::nullopt;
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(archive, entry.index, 0), &zip_fclose);
    if (!file)
        return std::nullopt;
    QByteArray target(qsizetype(entry.size), Qt::Uninitialized);
    if (zip_fread(file.get(), target.data(), entry.size) != zip_int64_t(entry.size))
        return std::nullopt;
    char extra;
    if (zip_fread(file.get(), &extra, 1) != 0)
        return std::nullopt;
    return target;
}

} // namespace

QString describe(ModelArchiveError error)
{
    switch (error) {
    case ModelArchiveError::unreadable:
        return QStringLiteral("archive unreadable");
    case ModelArchiveError::unsafeName:
        return QStringLiteral("unsafe entry name");
    case ModelArchiveError::duplicateName:
        return QStringLiteral("duplicate entry name");
    case ModelArchiveError::unsafeLink:
        return QStringLiteral("link leaves the folder");
    case ModelArchiveError::damagedEntry:
        return QStringLiteral("damaged entry");
    case ModelArchiveError::writeFailed:
        return QStringLiteral("write failed");
    case ModelArchiveError::unsafeEntryType:
        return QStringLiteral("device, pipe or socket entry");
    case ModelArchiveError::tooLarge:
        return QStringLiteral("archive holds too much");
    }
    return {};
}

std::optional<ModelArchiveError> extractModelArchive(const QString& archivePath, const QString& folder,
                                                     const ModelArchiveOptions& options)
{
    int openError = 0;
    Archive archive(zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &openError),
                    &zip_discard);
    if (!archive)
        return ModelArchiveError::unreadable;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        return ModelArchiveError::unreadable;

    // Every name is checked before the first byte is written.
    std::vector<Entry> entries;
    QSet<QByteArray> seen;
    for (zip_uint64_t i = 0; i < zip_uint64_t(count); ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), i, ZIP_FL_ENC_RAW, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME)
            || !(stat.valid & ZIP_STAT_SIZE))
            return ModelArchiveError::unreadable;
        Entry entry;
        entry.index = i;
        entry.size = stat.size;
        auto parts = safeParts(QByteArray(stat.name), entry.isFolder);
        if (!parts)
            return ModelArchiveError::unsafeName;
        entry.parts = *parts;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive.get(), i, 0, &system, &attributes) == 0
            && system == ZIP_OPSYS_UNIX) {
            const mode_t mode = mode_t(attributes >> 16);
            if (S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode))
                return ModelArchiveError::unsafeEntryType;
            entry.isLink = S_ISLNK(mode);
            entry.isFolder = entry.isFolder || S_ISDIR(mode);
            entry.isExecutable = (mode & 0111) != 0;
        }
        if (entry.isLink && entry.isFolder)
            return ModelArchiveError::unsafeName;
        const QByteArray key = entry.parts.join('/');
        if (seen.contains(key))
            return ModelArchiveError::duplicateName;
        seen.insert(key);
        entries.push_back(std::move(entry));
    }
    if (options.maxTotalSize) {
        quint64 total = 0;
        for (const auto& entry : entries) {
            total += entry.size;
            if (total > *options.maxTotalSize)
                return ModelArchiveError::tooLarge;
        }
    }

    // Nothing may be written below a link: its target would be written through.
    QSet<QByteArray> linkNames;
    for (const auto& entry : entries) {
        if (entry.isLink)
            linkNames.insert(entry.parts.join('/'));
    }
    for (const auto& entry : entries) {
        for (qsizetype n = 1; n < entry.parts.size(); ++n) {
            if (linkNames.contains(entry.parts.first(n).join('/')))
                return ModelArchiveError::unsafeLink;
        }
    }

    Fd root(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.fd < 0)
        return ModelArchiveError::writeFailed;
    std::vector<std::pair<const Entry*, QByteArray>> links;
    for (const auto& entry : entries) {
        if (entry.isLink) {
            auto target = readLinkTarget(archive.get(), entry);
            if (!target)
                return ModelArchiveError::damagedEntry;
            if (!linkStaysInside(*target, entry.parts.size() - 1))
                return ModelArchiveError::unsafeLink;
            links.emplace_back(&entry, *target);
        } else if (entry.isFolder) {
            if (!openFolder(root.fd, entry.parts, entry.parts.size()))
                return ModelArchiveError::writeFailed;
        } else if (auto error = writeFile(archive.get(), entry, root.fd, options.keepExecutableBits)) {
            return error;
        }
    }
    // Links last, so no file above was written through one of them.
    for (const auto& [entry, target] : links) {
        auto parent = openFolder(root.fd, entry->parts, entry->parts.size() - 1);
        if (!parent || ::symlinkat(target.constData(), parent->fd, entry->parts.last().constData()) != 0)
            return ModelArchiveError::writeFailed;
    }
    return std::nullopt;
}

} // namespace Platform
