// The playback pipeline's log lines: debug lines timed from the reading's start, engine states.
#pragma once

#include "Playback/playback_types.h"

#include "PlayerEngine/tts_log_reference.h"

#include "Foundation/log.h"

#include <functional>

namespace vorela::playback {

// The message is made only when debug lines are on.
inline void pipelineDebug(const fdn::Logger& log, const std::function<QString()>& message)
{
    if (!log.isEnabled(fdn::LogLevel::debug))
        return;
    log.debug(QString(speech::ttsLogPrefix(QStringLiteral("TTS.Service")) + message()));
}

inline QString engineStateName(EngineState state)
{
    switch (state) {
    case EngineState::idle:
        return QStringLiteral("idle");
    case EngineState::playing:
        return QStringLiteral("playing");
    case EngineState::paused:
        return QStringLiteral("paused");
    case EngineState::buffering:
        return QStringLiteral("buffering");
    }
    return {};
}

} // namespace vorela::playback
