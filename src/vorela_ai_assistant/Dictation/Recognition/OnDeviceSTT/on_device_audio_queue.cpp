#include "Dictation/Recognition/OnDeviceSTT/on_device_audio_queue.h"

namespace vorela {

fdn::SerialQueue& onDeviceAudioFileQueue()
{
    // On the heap for good: a static queue would be joined after the application object is gone.
    static auto* const queue = new fdn::SerialQueue(QStringLiteral("com.vorela.ai-assistant.OnDeviceSTT.files"));
    return *queue;
}

} // namespace vorela
