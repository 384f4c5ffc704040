// Saves chunk 0 of one session through the real audio storage over and over, its size changing
// each time, until killed: `vorela_chunk_rewriter <DictationAudio folder> <session id>`. Prints
// "written" once the first save is complete.

#include "Database/Cleanup/dictation_file_storages.h"
#include "Foundation/task.h"

#include <QCoreApplication>

#include <cstdio>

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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    QCoreApplication app(argc, argv);
    vorela::DictationAudioFileStorage storage(QString::fromLocal8Bit(argv[1]));
    const QUuid sessionId = QUuid::fromString(QString::fromLocal8Bit(argv[2]));
    auto task = fdn::spawn([&storage, sessionId] { return rewrite(storage, sessionId); });
    return QCoreApplication::exec();
}
