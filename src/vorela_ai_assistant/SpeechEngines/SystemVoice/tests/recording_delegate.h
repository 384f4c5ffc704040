// A delegate that keeps every report with the time it came.
#pragma once

#include "PlayerEngine/audio_synthesis_engine.h"

#include <chrono>
#include <exception>
#include <vector>

namespace vorela::speech::testing {

class TimedDelegate final : public AudioSynthesisEngineDelegate
{
public:
    struct Offset
    {
        qint64 offset;
        std::chrono::steady_clock::time_point at;
    };

    void engineDidUpdateCharacterOffset(AudioSynthesisEngine&, qint64 offset) override
    {
        offsets.push_back({offset, std::chrono::steady_clock::now()});
    }
    void engineDidChangeState(AudioSynthesisEngine&, EngineState state) override { states.push_back(state); }
    void engineDidFinishPlayback(AudioSynthesisEngine&) override { ++finished; }
    void engineDidCancel(AudioSynthesisEngine&) override { ++cancelled; }
    void engineDidFailWithError(AudioSynthesisEngine&, std::exception_ptr error) override { errors.push_back(error); }

    bool ended() const { return finished + cancelled + int(errors.size()) > 0; }
    void clear() { *this = TimedDelegate(); }

    std::vector<Offset> offsets;
    std::vector<EngineState> states;
    int finished = 0;
    int cancelled = 0;
    std::vector<std::exception_ptr> errors;
};

} // namespace vorela::speech::testing
