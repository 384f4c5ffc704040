#include "VoiceKit/section_update_queue.h"

#include <QCoreApplication>

#include <mutex>

namespace voicekit {
namespace {

fdn::EventLoopThread* sectionThread = nullptr;

void stopSectionThread()
{
    if (sectionThread)
        sectionThread->stop();
}

} // namespace

fdn::Executor& sectionUpdateExecutor()
{
    static std::once_flag started;
    std::call_once(started, [] {
        // Never deleted: queues and their waiting consumers may still hold the executor at exit.
        sectionThread = new fdn::EventLoopThread(QStringLiteral("com.vorela.VoiceKit.sections"));
        if (QCoreApplication::instance())
            qAddPostRoutine(stopSectionThread);
    });
    return sectionThread->executor();
}

} // namespace voicekit
