// Saves chunk 0 of one session through the real audio storage over and over, its size changing
// each time, until killed: `vorela_chunk_rewriter <DictationAudio folder> <session id>`. Prints
// "written" once the first save is complete.
//
// `vorela_chunk_rewriter <DictationAudio folder> <session id> append` appends to the session's
// recording as captured until killed, append n holding 16000 frames of the value n; it prints
// "written" once the first append is complete.
//
// `vorela_chunk_rewriter <DictationAudio folder> <session id> once <bytes>` saves chunk 7 once
// and prints "saved <path>" or "failed <kind> <description>", then "left <n>": the entries left in
// the session's folder.
//
// `vorela_chunk_rewriter <folder> <session id> full recording|log` fills the volume of <folder>
// first (a file "filler" beside it), then appends once to the session's recording as captured
// (<folder> being its DictationAudio folder) or to its session log (<folder> its DictationLogs
// folder), and prints "failed <kind>" or "written", then "left <n>" or "no folder".

#include "Database/Cleanup/dictation_file_storages.h"
#include "Foundation/task.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstring>

namespace {

// The PCM of save `n`: every byte the same, so a reader can tell whose bytes it sees.
QByteArray pcmOf(int n)
{
    return QByteArray(n % 2 == 0 ? 1 << 20 : 3 << 19, n % 2 == 0 ? 'a' : 'b');
}

QCoro::Task<void> rewrite(vorela::DictationAudioFileStorage& storage, QUuid sessionId)
{
    for (int n = 0;; ++n) {
        QCoro::Task<QString> save = storage.saveChunk(sessionId, 0, pcmOf(n), 16000, 1);
        co_await std::move(save);
        if (n == 0) {
            std::printf("written\n");
            std::fflush(stdout);
        }
    }
}

QCoro::Task<void> append(vorela::DictationAudioFileStorage& storage, QUuid sessionId)
{
    for (qint16 n = 0;; ++n) {
        QByteArray pcm(32000, Qt::Uninitialized);
        for (qsizetype i = 0; i < pcm.size(); i += 2)
            std::memcpy(pcm.data() + i, &n, 2);
        QCoro::Task<void> write = storage.appendCapturedAudio(sessionId, pcm, 16000, 1);
        co_await std::move(write);
        if (n == 0) {
            std::printf("written\n");
            std::fflush(stdout);
        }
    }
}

void print(const QString& line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

QCoro::Task<void> saveOnce(vorela::DictationAudioFileStorage& storage, QUuid sessionId, qsizetype bytes)
{
    try {
        QCoro::Task<QString> save = storage.saveChunk(sessionId, 7, QByteArray(bytes, 'x'), 16000, 1);
        const QString path = co_await std::move(save);
        print(QStringLiteral("saved ") + path);
    } catch (const vorela::DictationAudioFileError& e) {
        print(QStringLiteral("failed ") + QString::number(int(e.kind())) + QLatin1Char(' ') + e.description());
    }
    const QDir folder(storage.baseDirectoryURL() + QStringLiteral("/sessions/") + vorela::sessionFolderName(sessionId));
    print(QStringLiteral("left ")
          + QString::number(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size()));
    QCoreApplication::quit();
}

// Writes `path` until not a byte more goes in.
bool fillVolume(const QString& path)
{
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    for (const qsizetype size : {qsizetype(1) << 16, qsizetype(1) << 9, qsizetype(1)}) {
        const QByteArray block(size, 'f');
        while (filler.write(block) == size) {
        }
    }
    return true;
}

template<typename Error>
QCoro::Task<void> writeOnFullVolume(QCoro::Task<void> write, QString sessionFolder)
{
    try {
        co_await std::move(write);
        print(QStringLiteral("written"));
    } catch (const Error& e) {
        print(QStringLiteral("failed ") + QString::number(int(e.kind())));
    }
    const QDir folder(sessionFolder);
    print(folder.exists() ? QStringLiteral("left ")
                  + QString::number(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size())
                          : QStringLiteral("no folder"));
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    QCoreApplication app(argc, argv);
    vorela::DictationAudioFileStorage storage(QString::fromLocal8Bit(argv[1]));
    const QUuid sessionId = QUuid::fromString(QString::fromLocal8Bit(argv[2]));
    if (argc >= 5 && qstrcmp(argv[3], "once") == 0) {
        const qsizetype bytes = QString::fromLocal8Bit(argv[4]).toLongLong();
        auto once = fdn::spawn([&storage, sessionId, bytes] { return saveOnce(storage, sessionId, bytes); });
        return QCoreApplication::exec();
    }
    if (argc >= 5 && qstrcmp(argv[3], "full") == 0) {
        const QString base = QString::fromLocal8Bit(argv[1]);
        if (!QDir().mkpath(base) || !fillVolume(base + QStringLiteral("/../filler")))
            return 3;
        const QString sessionFolder = base + QStringLiteral("/sessions/") + vorela::sessionFolderName(sessionId);
        if (qstrcmp(argv[4], "log") == 0) {
            auto logs = std::make_shared<vorela::DictationSessionLogStorage>(base);
            auto once = fdn::spawn([logs, sessionId, sessionFolder] {
                return writeOnFullVolume<vorela::DictationSessionLogError>(
                    logs->appendLog(QByteArray("a line of the log\n"), sessionId), sessionFolder);
            });
            return QCoreApplication::exec();
        }
        auto once = fdn::spawn([&storage, sessionId, sessionFolder] {
            return writeOnFullVolume<vorela::DictationAudioFileError>(
                storage.appendCapturedAudio(sessionId, QByteArray(3200, 'x'), 16000, 1), sessionFolder);
        });
        return QCoreApplication::exec();
    }
    if (argc >= 4 && qstrcmp(argv[3], "append") == 0) {
        auto appending = fdn::spawn([&storage, sessionId] { return append(storage, sessionId); });
        return QCoreApplication::exec();
    }
    auto task = fdn::spawn([&storage, sessionId] { return rewrite(storage, sessionId); });
    return QCoreApplication::exec();
}
