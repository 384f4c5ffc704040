#pragma once
// The entries of a ZIP archive by name, for tests; a folder entry holds nothing. Reads at most
// 256 MiB in all, so an archive that claims more fails the test instead of filling memory.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <zip.h>

#include <map>

namespace vorela::testing {

inline std::map<QString, QByteArray> zipEntries(const QString& path)
{
    std::map<QString, QByteArray> entries;
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!zip) {
        ADD_FAILURE() << "not a zip: " << path.toStdString();
        return entries;
    }
    qint64 budget = qint64(256) * 1024 * 1024;
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t info;
        if (zip_stat_index(zip, zip_uint64_t(index), 0, &info) != 0)
            continue;
        QByteArray data;
        if (info.size > 0 && qint64(info.size) <= budget) {
            budget -= qint64(info.size);
            data.resize(qsizetype(info.size));
            zip_file_t* file = zip_fopen_index(zip, zip_uint64_t(index), 0);
            if (file) {
                const zip_int64_t got = zip_fread(file, data.data(), info.size);
                data.resize(got < 0 ? 0 : qsizetype(got));
                zip_fclose(file);
            }
        } else if (info.size > 0) {
            ADD_FAILURE() << "the archive claims more than the test reads: " << info.name;
        }
        entries[QString::fromUtf8(info.name)] = data;
    }
    zip_discard(zip);
    return entries;
}

} // namespace vorela::testing
