#pragma once
// The voice detector's verdict on a saved chunk, for the on-device replay: quiet speech under the
// loudness floor is still replayed when the detector hears it.

#include "Dictation/Contracts/Results/empty_transcription_classifying.h"
#include "Dictation/Recognition/SpeechToText/stt_fallback_engine.h"

#include <memory>

namespace vorela {

// True when `classifier` finds speech in the chunk's file, read off the main thread in the
// chunk's format; false for a file that cannot be read.
ChunkSpeechDetecting savedChunkSpeechDetector(std::shared_ptr<EmptyTranscriptionClassifying> classifier);

} // namespace vorela
