// A build archive as the packaging makes it, and a user-owned installation in a temporary prefix.
#pragma once

#include "Platform/Updates/update_install.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <vector>

namespace Platform::Updates::testing {

struct ArchiveEntry
{
    QByteArray name;
    QByteArray content;
    mode_t mode = S_IFREG | 0644;
};

inline QByteArray zipBytes(const std::vector<ArchiveEntry>& entries)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("a.zip")));
    int error = 0;
    zip_t* archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& entry : entries) {
        zip_source_t* source = zip_source_buffer(archive, entry.content.constData(), zip_uint64_t(entry.content.size()),
                                                 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.constData(), source, ZIP_FL_ENC_RAW);
        zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                         zip_uint32_t(entry.mode) << 16);
    }
    zip_close(archive);
    QFile file(QString::fromLocal8Bit(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A build whose program prints its build number.
inline QByteArray buildArchive(const QString& build)
{
    return zipBytes({{"bin/vorela", "#!/bin/sh\necho " + build.toUtf8() + "\n", S_IFREG | 0755},
                     {"share/vorela/build.txt", build.toUtf8()}});
}

// <prefix>/versions/<build>/bin/vorela with <prefix>/current -> versions/<build>.
struct TemporaryInstallation
{
    explicit TemporaryInstallation(const QString& build = QStringLiteral("100"))
    {
        installation = {dir.path(), build};
        QDir().mkpath(installation.versionsFolder() + QLatin1Char('/') + build + QStringLiteral("/bin"));
        QFile program(executable());
        program.open(QIODevice::WriteOnly);
        program.write("#!/bin/sh\necho " + build.toUtf8() + "\n");
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ::symlink(QFile::encodeName(QStringLiteral("versions/") + build).constData(),
                  QFile::encodeName(installation.currentLink()).constData());
    }
    QString executable() const
    {
        return installation.versionsFolder() + QLatin1Char('/') + installation.currentBuild
            + QStringLiteral("/bin/vorela");
    }
    QString currentTarget() const { return QFile::symLinkTarget(installation.currentLink()); }
    QStringList versions() const
    {
        return QDir(installation.versionsFolder())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir dir;
    Installation installation;
};

inline bool waitUntil(const std::function<bool()>& done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

} // namespace Platform::Updates::testing
