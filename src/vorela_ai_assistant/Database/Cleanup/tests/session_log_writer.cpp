// Writes one session's log through the real logger and storage, then waits to be killed:
// `vorela_session_log_writer <DictationLogs folder> <session id> <entries>`. Prints "logged" once
// every entry has been handed to the logger.

#include "Database/Cleanup/dictation_file_storages.h"
#include "DictationSession/dictation_session_logger.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    QCoreApplication app(argc, argv);
    const QUuid sessionId = QUuid::fromString(QString::fromLocal8Bit(argv[2]));
    auto storage = std::make_shared<vorela::DictationSessionLogStorage>(QString::fromLocal8Bit(argv[1]));
    vorela::DictationSessionLogger logger(sessionId, storage, vorela::DictationSessionLogger::standardFlushThreshold,
                                          vorela::DictationSessionLogger::standardFlushInterval,
                                          vorela::DictationSessionLogger::standardBufferLimit);
    logger.writeSessionLogHeader();
    const int entries = QString::fromLocal8Bit(argv[3]).toInt();
    for (int i = 0; i < entries; ++i)
        logger.log(vorela::SessionLogCategory::chunk, QStringLiteral("entry %1").arg(i), {});
    std::printf("logged\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
