#pragma once

// Removal of files under one folder. Paths come from database rows and folder listings, so each
// one is resolved (links, "." and "..") and must lie inside the folder, which must itself be a
// real folder: a link would carry the bound wherever it points.

#include <QString>

#include <stdexcept>

namespace vorela {

class ContainedRemovalError : public std::runtime_error
{
public:
    enum class Reason { outsideFolder, notAFile, diskFull, permissionDenied, failed };

    ContainedRemovalError(Reason reason, const QString& path, const QString& detail);

    Reason reason() const { return m_reason; }
    const QString& path() const { return m_path; }
    const QString& detail() const { return m_detail; }

private:
    Reason m_reason;
    QString m_path;
    QString m_detail;
};

enum class ContainedRemoval { removed, missing };
enum class ContainedItemKind { fileOnly, fileOrFolder };

// The path with every link and "." / ".." resolved, when it exists and lies strictly inside
// `folder` (resolved the same way), and `folder` itself is no link; empty otherwise.
QString resolvedInside(const QString& path, const QString& folder);

// Removes the file or folder at `path` (a folder with all its contents; links met on the way
// are removed, never followed). Nothing there is `missing`. Throws ContainedRemovalError when
// the path resolves outside `folder`, names a folder where only a file may go (nothing is
// touched then), or the removal fails.
ContainedRemoval removeContained(const QString& path, const QString& folder,
                                 ContainedItemKind kind = ContainedItemKind::fileOrFolder);

} // namespace vorela
