#pragma once

// Opus voice frames of 16 kHz mono 16-bit audio, 20 ms each, and their decoding.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace Platform {

class OpusCodecError : public std::runtime_error
{
public:
    enum class Kind { encoderCreationFailed, encodingFailed, decoderCreationFailed, decodingFailed };
    OpusCodecError(Kind kind, const QString& description);
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

inline constexpr int opusVoiceSampleRate = 16000;
// 20 ms at 16 kHz.
inline constexpr int opusVoiceFrameSamples = 320;

// One caller at a time.
class OpusFrameEncoder
{
public:
    virtual ~OpusFrameEncoder() = default;
    // Forgets everything earlier frames left in the encoder.
    virtual void reset() = 0;
    // One packet for at most opusVoiceFrameSamples samples; a shorter frame is padded with
    // silence. Throws OpusCodecError.
    virtual QByteArray encodeFrame(std::span<const std::int16_t> samples) = 0;
};

// libopus for speech: VoIP mode, complexity 5, constant 16 kbit/s (40 bytes a frame).
// Throws OpusCodecError.
std::unique_ptr<OpusFrameEncoder> makeOpusVoiceEncoder();

// libopus decoding to mono 16-bit samples at `sampleRate` (8, 12, 16, 24 or 48 kHz).
class OpusPacketDecoder
{
public:
    // Throws OpusCodecError.
    explicit OpusPacketDecoder(int sampleRate = opusVoiceSampleRate);
    ~OpusPacketDecoder();
    OpusPacketDecoder(const OpusPacketDecoder&) = delete;
    OpusPacketDecoder& operator=(const OpusPacketDecoder&) = delete;

    // Throws OpusCodecError for a packet libopus refuses.
    std::vector<std::int16_t> decode(const QByteArray& packet);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Platform
