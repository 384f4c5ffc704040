#include "Dictation/Recognition/OnDeviceSTT/on_device_audio_queue.h"
#include "Foundation/idle_thread_end.h"

namespace vorela {

fdn::SerialQueue& onDeviceAudioFileQueue()
{
    // On the heap for good: a static queue would be joined after the application object is gone.
    static auto* const queue = [] {
        auto* made = new fdn::SerialQueue(QStringLiteral("com.vorela.ai-assistant.OnDeviceSTT.files"));
        // Used only while an on-device dictation runs.
        fdn::endThreadWhenIdle(*made);
        return made;
    }();
    return *queue;
}

} // namespace vorela
