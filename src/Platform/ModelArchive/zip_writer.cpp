#include "Platform/ModelArchive/zip_writer.h"

#include <QDir>
#include <QFile>

#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

bool isRealDirectory(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

ZipWriter::ZipWriter(const QString& path)
{
    int error = 0;
    m_zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!m_zip) {
        zip_error_t details;
        zip_error_init_with_code(&details, error);
        m_failure = QString::fromUtf8(zip_error_strerror(&details));
        zip_error_fini(&details);
    }
}

ZipWriter::~ZipWriter()
{
    if (m_zip)
        zip_discard(m_zip);
}

bool ZipWriter::ok() const
{
    return m_zip && m_failure.isEmpty();
}

void ZipWriter::addFolder(const QString& name)
{
    if (ok() && zip_dir_add(m_zip, name.toUtf8().constData(), ZIP_FL_ENC_UTF_8) < 0)
        fail();
}

void ZipWriter::addFile(const QString& path, const QString& name)
{
    if (!ok())
        return;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        m_failure = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return;
    }
    zip_source_t* source = zip_source_filep(m_zip, file, 0, -1);
    if (!source) {
        std::fclose(file);
        fail();
        return;
    }
    if (zip_file_add(m_zip, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
        zip_source_free(source);
        fail();
    }
}

void ZipWriter::addTree(const QString& folder, const QString& prefix, const Filter& include)
{
    const auto entries = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                QDir::Name);
    for (const QString& entry : entries) {
        if (!ok())
            return;
        const QString path = folder + QLatin1Char('/') + entry;
        if (include && !include(path, entry))
            continue;
        const QString name = prefix + entry;
        if (isRealDirectory(path)) {
            addFolder(name);
            addTree(path, name + QLatin1Char('/'), include);
        } else {
            addFile(path, name);
        }
    }
}

bool ZipWriter::close()
{
    if (ok() && zip_close(m_zip) == 0) {
        m_zip = nullptr;
        return true;
    }
    if (m_failure.isEmpty())
        fail();
    return false;
}

void ZipWriter::fail()
{
    if (m_zip)
        m_failure = QString::fromUtf8(zip_strerror(m_zip));
}

} // namespace Platform
