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
    if (argc >= 4 && qstrcmp(argv[3], "append") == 0) {
        auto appending = fdn::spawn([&storage, sessionId] { return append(storage, sessionId); });
        return QCoreApplication::exec();
    }
    auto task = fdn::spawn([&storage, sessionId] { return rewrite(storage, sessionId); });
    return QCoreApplication::exec();
}
