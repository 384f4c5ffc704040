#pragma once
// The queue of the on-device sessions' file work (reading and padding chunk audio), so a long
// chunk file never blocks the main thread. Process-wide and never destroyed.

#include "Foundation/serial_queue.h"

namespace vorela {

fdn::SerialQueue& onDeviceAudioFileQueue();

} // namespace vorela
