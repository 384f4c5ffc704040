#include "Platform/OpusCodec/opus_codec.h"

#include <opus.h>

#include <algorithm>
#include <array>

namespace Platform {

namespace {

QString opusText(int code)
{
    return QString::fromUtf8(opus_strerror(code));
}

class LibopusVoiceEncoder final : public OpusFrameEncoder
{
public:
    LibopusVoiceEncoder()
    {
        int error = OPUS_OK;
        m_encoder = opus_encoder_create(opusVoiceSampleRate, 1, OPUS_APPLICATION_VOIP, &error);
        if (!m_encoder || error != OPUS_OK)
            throw OpusCodecError(OpusCodecError::Kind::encoderCreationFailed,
                                 QStringLiteral("Failed to create Opus encoder: ") + opusText(error));
        configure(opus_encoder_ctl(m_encoder, OPUS_SET_BITRATE(16000)));
        configure(opus_encoder_ctl(m_encoder, OPUS_SET_VBR(0)));
        configure(opus_encoder_ctl(m_encoder, OPUS_SET_COMPLEXITY(5)));
    }
    ~LibopusVoiceEncoder() override { opus_encoder_destroy(m_encoder); }
    LibopusVoiceEncoder(const LibopusVoiceEncoder&) = delete;
    LibopusVoiceEncoder& operator=(const LibopusVoiceEncoder&) = delete;

    void reset() override { opus_encoder_ctl(m_encoder, OPUS_RESET_STATE); }

    QByteArray encodeFrame(std::span<const std::int16_t> samples) override
    {
        if (samples.size() > m_frame.size())
            throw OpusCodecError(OpusCodecError::Kind::encodingFailed,
                                 QStringLiteral("Opus encoding failed: a frame holds at most 320 samples"));
        // libopus takes whole 20 ms frames only.
        std::copy(samples.begin(), samples.end(), m_frame.begin());
        std::fill(m_frame.begin() + static_cast<std::ptrdiff_t>(samples.size()), m_frame.end(), std::int16_t{0});
        const opus_int32 size = opus_encode(m_encoder, m_frame.data(), opusVoiceFrameSamples, m_packet.data(),
                                            static_cast<opus_int32>(m_packet.size()));
        if (size < 0)
            throw OpusCodecError(OpusCodecError::Kind::encodingFailed,
                                 QStringLiteral("Opus encoding failed: ") + opusText(size));
        return QByteArray(reinterpret_cast<const char*>(m_packet.data()), size);
    }

private:
    void configure(int result)
    {
        if (result != OPUS_OK) {
            opus_encoder_destroy(m_encoder);
            throw OpusCodecError(OpusCodecError::Kind::encoderCreationFailed,
                                 QStringLiteral("Failed to configure Opus encoder: ") + opusText(result));
        }
    }

    OpusEncoder* m_encoder = nullptr;
    std::array<opus_int16, opusVoiceFrameSamples> m_frame{};
    // The largest packet of one frame.
    std::array<unsigned char, 1275> m_packet{};
};

} // namespace

OpusCodecError::OpusCodecError(Kind kind, const QString& description)
    : std::runtime_error(description.toStdString())
    , m_kind(kind)
{
}

std::unique_ptr<OpusFrameEncoder> makeOpusVoiceEncoder()
{
    return std::make_unique<LibopusVoiceEncoder>();
}

struct OpusPacketDecoder::State
{
    OpusDecoder* decoder = nullptr;
    int sampleRate = 0;
};

OpusPacketDecoder::OpusPacketDecoder(int sampleRate) : m_state(std::make_unique<State>())
{
    int error = OPUS_OK;
    m_state->decoder = opus_decoder_create(sampleRate, 1, &error);
    m_state->sampleRate = sampleRate;
    if (!m_state->decoder || error != OPUS_OK)
        throw OpusCodecError(OpusCodecError::Kind::decoderCreationFailed,
                             QStringLiteral("Failed to create Opus decoder: ") + opusText(error));
}

OpusPacketDecoder::~OpusPacketDecoder()
{
    opus_decoder_destroy(m_state->decoder);
}

std::vector<std::int16_t> OpusPacketDecoder::decode(const QByteArray& packet)
{
    // 120 ms, the longest packet Opus has.
    std::vector<std::int16_t> samples(static_cast<size_t>(m_state->sampleRate / 1000 * 120));
    const int count = opus_decode(m_state->decoder, reinterpret_cast<const unsigned char*>(packet.constData()),
                                  static_cast<opus_int32>(packet.size()), samples.data(),
                                  static_cast<int>(samples.size()), 0);
    if (count < 0)
        throw OpusCodecError(OpusCodecError::Kind::decodingFailed,
                             QStringLiteral("Opus decoding failed: ") + opusText(count));
    samples.resize(static_cast<size_t>(count));
    return samples;
}

} // namespace Platform
