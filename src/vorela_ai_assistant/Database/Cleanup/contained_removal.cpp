#include "Database/Cleanup/contained_removal.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace vorela {

namespace fs = std::filesystem;

namespace {

fs::path localPath(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString fromLocal(const fs::path& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

} // namespace

ContainedRemovalError::ContainedRemovalError(Reason reason, const QString& path, const QString& detail)
    : std::runtime_error(detail.toStdString())
    , m_reason(reason)
    , m_path(path)
    , m_detail(detail)
{
}

QString resolvedInside(const QString& path, const QString& folder)
{
    std::error_code ec;
    if (fs::symlink_status(localPath(folder), ec).type() != fs::file_type::directory)
        return {};
    const fs::path root = fs::canonical(localPath(folder), ec);
    if (ec)
        return {};
    const fs::path item = fs::canonical(localPath(path), ec);
    if (ec)
        return {};
    const fs::path relative = item.lexically_relative(root);
    if (relative.empty() || relative == fs::path(".") || *relative.begin() == fs::path(".."))
        return {};
    return fromLocal(item);
}

ContainedRemoval removeContained(const QString& path, const QString& folder, ContainedItemKind kind)
{
    const fs::path target = localPath(path);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(target, ec);
    if (status.type() == fs::file_type::not_found)
        return ContainedRemoval::missing;
    if (resolvedInside(path, folder).isEmpty()) {
        throw ContainedRemovalError(ContainedRemovalError::Reason::outsideFolder, path,
                                    QStringLiteral("the path lies outside the ") + QFileInfo(folder).fileName()
                                        + QStringLiteral(" folder"));
    }
    if (kind == ContainedItemKind::fileOnly && status.type() == fs::file_type::directory)
        throw ContainedRemovalError(ContainedRemovalError::Reason::notAFile, path,
                                    QStringLiteral("the path names a folder"));
    // The item itself, not its resolution: a link inside the folder goes away as a link.
    fs::remove_all(target, ec);
    if (!ec)
        return ContainedRemoval::removed;
    const QString detail = QString::fromStdString(ec.message());
    if (ec.value() == ENOSPC)
        throw ContainedRemovalError(ContainedRemovalError::Reason::diskFull, path, detail);
    if (ec.value() == EACCES || ec.value() == EPERM || ec.value() == EROFS)
        throw ContainedRemovalError(ContainedRemovalError::Reason::permissionDenied, path, detail);
    throw ContainedRemovalError(ContainedRemovalError::Reason::failed, path, detail);
}

} // namespace vorela
