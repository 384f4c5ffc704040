#pragma once

// Writes a ZIP archive (libzip) from files on disk: folders as their own entries, regular files
// read through no link at the end of their path; links and other kinds of entry are left out.
// The first failure is kept and stops everything after it; nothing is at `path` until close()
// succeeds, and a writer that goes without closing leaves nothing.

#include <QString>

#include <functional>

struct zip;

namespace Platform {

class ZipWriter
{
public:
    explicit ZipWriter(const QString& path);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    bool ok() const;
    // Empty while ok.
    const QString& failure() const { return m_failure; }

    // A folder entry `name` (no trailing slash).
    void addFolder(const QString& name);
    // The file at `path` as the entry `name`, when it is a regular file; a link or a file gone
    // meanwhile is left out.
    void addFile(const QString& path, const QString& name);
    // The real folders and regular files below `folder`, in name order, each named `prefix`
    // followed by its path below `folder`; entries `include` refuses (by path and bare name) are
    // left out, a refused folder with all below it.
    using Filter = std::function<bool(const QString& path, const QString& entryName)>;
    void addTree(const QString& folder, const QString& prefix, const Filter& include = {});

    // Writes the archive; false (and the failure) when it, or anything before, failed.
    bool close();

private:
    void fail();

    struct zip* m_zip = nullptr;
    QString m_failure;
};

} // namespace Platform
