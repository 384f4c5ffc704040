#include "DatabaseKit/database_damage.h"

#include "DatabaseKit/database_kit_error.h"
#include "Foundation/private_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <array>
#include <cstring>
#include <filesystem>

namespace DatabaseKit {

namespace {

constexpr quint32 kWalMagic = 0x377f0682;
constexpr quint32 kWalVersion = 3007000;
constexpr qint64 kWalHeaderSize = 32;
constexpr qint64 kFrameHeaderSize = 24;
constexpr qint64 kIndexHeaderSize = 48;
constexpr qint64 kBackfillOffset = 96;

// SQLite's log checksum: pairs of 32-bit words, read big-endian when the log says so.
struct Checksum
{
    quint32 s1 = 0;
    quint32 s2 = 0;

    void add(const uchar* data, qint64 size, bool bigEndian)
    {
        for (qint64 i = 0; i + 8 <= size; i += 8) {
            const quint32 x0 = bigEndian ? qFromBigEndian<quint32>(data + i) : qFromLittleEndian<quint32>(data + i);
            const quint32 x1 = bigEndian ? qFromBigEndian<quint32>(data + i + 4)
                                         : qFromLittleEndian<quint32>(data + i + 4);
            s1 += x0 + s2;
            s2 += x1 + s1;
        }
    }
};

quint32 bigEndianWord(const QByteArray& bytes, qint64 offset)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar*>(bytes.constData()) + offset);
}

struct WalHeader
{
    qint64 pageSize = 0;
    QByteArray salts;
};

// The log's header, or what is wrong with it.
std::optional<WalHeader> readWalHeader(const QByteArray& header, QString* problem)
{
    if (header.size() < kWalHeaderSize) {
        *problem = QStringLiteral("write-ahead log is shorter than its header");
        return std::nullopt;
    }
    const quint32 magic = bigEndianWord(header, 0);
    const qint64 pageSize = bigEndianWord(header, 8);
    if ((magic & 0xfffffffe) != kWalMagic || bigEndianWord(header, 4) != kWalVersion || pageSize < 512
        || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) {
        *problem = QStringLiteral("write-ahead log header is not SQLite's");
        return std::nullopt;
    }
    Checksum sum;
    sum.add(reinterpret_cast<const uchar*>(header.constData()), 24, (magic & 1) != 0);
    if (sum.s1 != bigEndianWord(header, 24) || sum.s2 != bigEndianWord(header, 28)) {
        *problem = QStringLiteral("write-ahead log header checksum does not match");
        return std::nullopt;
    }
    return WalHeader{pageSize, header.mid(16, 8)};
}

// Walks the frames of this generation of the log: each must carry its checksum, and the log
// must not end inside one. Frames of an earlier generation (other salts) end the walk. With
// `committedFrames`, only that many are judged: a kill in the middle of a write leaves a frame
// beyond them cut short or half written, which SQLite rightly drops, and a frame of another
// generation among them is damage.
std::optional<QString> frameDamage(QFile& wal, const QByteArray& header, const WalHeader& parsed,
                                   std::optional<qint64> committedFrames)
{
    const bool bigEndian = (bigEndianWord(header, 0) & 1) != 0;
    Checksum sum{bigEndianWord(header, 24), bigEndianWord(header, 28)};
    const qint64 frameSize = kFrameHeaderSize + parsed.pageSize;
    qint64 offset = kWalHeaderSize;
    const qint64 size = wal.size();
    qint64 frame = 0;
    while (offset + frameSize <= size && (!committedFrames || frame < *committedFrames)) {
        wal.seek(offset);
        const QByteArray bytes = wal.read(frameSize);
        if (bytes.size() != frameSize)
            return QStringLiteral("write-ahead log cannot be read: ") + wal.errorString();
        if (bytes.mid(8, 8) != parsed.salts) {
            if (committedFrames)
                return QStringLiteral("write-ahead log frame %1 is not of the log its index describes").arg(frame + 1);
            return std::nullopt;
        }
        const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
        sum.add(data, 8, bigEndian);
        sum.add(data + kFrameHeaderSize, parsed.pageSize, bigEndian);
        if (sum.s1 != bigEndianWord(bytes, 16) || sum.s2 != bigEndianWord(bytes, 20))
            return QStringLiteral("write-ahead log frame %1 checksum does not match").arg(frame + 1);
        offset += frameSize;
        ++frame;
    }
    if (!committedFrames && offset < size)
        return QStringLiteral("write-ahead log ends inside frame %1").arg(frame + 1);
    return std::nullopt;
}

// What a sound shared-memory index says of the log: how many frames hold commits and how many
// of them are already in the main file. Nothing when the index is absent or torn.
struct Index
{
    quint32 lastFrame = 0;
    quint32 backfilled = 0;
    qint64 pageSize = 0;
    QByteArray salts;

    // The log holds commits the main file does not.
    bool pending() const { return lastFrame > 0 && backfilled < lastFrame; }
    qint64 minimumLogSize() const { return kWalHeaderSize + qint64(lastFrame) * (kFrameHeaderSize + pageSize); }
};

std::optional<Index> readIndex(const QString& shmPath)
{
    QFile shm(shmPath);
    if (!shm.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = shm.read(kBackfillOffset + 4);
    if (bytes.size() < kBackfillOffset + 4)
        return std::nullopt;
    // Two copies of the header, written in the machine's own byte order.
    if (std::memcmp(bytes.constData(), bytes.constData() + kIndexHeaderSize, kIndexHeaderSize) != 0)
        return std::nullopt;
    auto word = [&bytes](qint64 offset) {
        quint32 value = 0;
        std::memcpy(&value, bytes.constData() + offset, sizeof value);
        return value;
    };
    if (word(0) != kWalVersion || bytes.at(12) != 1)
        return std::nullopt;
    Checksum sum;
    sum.add(reinterpret_cast<const uchar*>(bytes.constData()), 40, QSysInfo::ByteOrder == QSysInfo::BigEndian);
    if (sum.s1 != word(40) || sum.s2 != word(44))
        return std::nullopt;
    quint16 storedPageSize = 0;
    std::memcpy(&storedPageSize, bytes.constData() + 14, sizeof storedPageSize);
    const qint64 pageSize = (storedPageSize & 0xfe00) + (qint64(storedPageSize & 1) << 16);
    return Index{word(16), word(kBackfillOffset), pageSize, bytes.mid(32, 8)};
}

bool exists(const QString& path)
{
    return std::filesystem::exists(std::filesystem::symlink_status(QFile::encodeName(path).toStdString()));
}

} // namespace

std::optional<QString> journalDamage(const QString& path)
{
    const QString walPath = path + QStringLiteral("-wal");
    const std::optional<Index> index = readIndex(path + QStringLiteral("-shm"));
    // A sound index that holds no commits beyond the main file: whatever the log holds was never
    // committed, and the main file alone is the whole history.
    if (index && !index->pending())
        return std::nullopt;
    QFile wal(walPath);
    if (!wal.open(QIODevice::ReadOnly)) {
        if (index)
            return QStringLiteral("write-ahead log is missing though its index holds frames not yet in the database");
        return std::nullopt;
    }
    if (wal.size() == 0 && !index)
        return std::nullopt;
    if (index && wal.size() < index->minimumLogSize())
        return QStringLiteral("write-ahead log is shorter than its index says (%1 of %2 bytes)")
            .arg(wal.size())
            .arg(index->minimumLogSize());
    const QByteArray header = wal.read(kWalHeaderSize);
    QString problem;
    const std::optional<WalHeader> parsed = readWalHeader(header, &problem);
    if (!parsed)
        return problem;
    if (index && index->salts != parsed->salts)
        return QStringLiteral("write-ahead log is not the one its index describes");
    std::optional<qint64> committedFrames;
    if (index)
        committedFrames = index->lastFrame;
    return frameDamage(wal, header, *parsed, committedFrames);
}

QString setAsideDatabaseFiles(const QString& path)
{
    const QFileInfo info(path);
    const QString base = info.absolutePath() + QStringLiteral("/damaged/") + info.fileName() + QLatin1Char('-')
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString folder = base;
    for (int n = 2; exists(folder); ++n)
        folder = base + QLatin1Char('-') + QString::number(n);
    QString reason;
    if (!fdn::files::makePrivateFolder(folder, &reason))
        throw DatabaseKitError::openFailed(
            path, makeError(QStringLiteral("cannot set the damaged database aside: ") + reason));
    // The main file first: once it is gone SQLite cannot pair it with a stale log.
    for (const QString& suffix :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        const QString file = path + suffix;
        if (!exists(file))
            continue;
        const QString target = folder + QLatin1Char('/') + info.fileName() + suffix;
        std::error_code error;
        std::filesystem::rename(QFile::encodeName(file).toStdString(), QFile::encodeName(target).toStdString(), error);
        if (error)
            throw DatabaseKitError::openFailed(
                path,
                makeError(QStringLiteral("cannot move %1 aside: %2")
                              .arg(file, QString::fromLocal8Bit(error.message().c_str()))));
    }
    return folder;
}

} // namespace DatabaseKit
