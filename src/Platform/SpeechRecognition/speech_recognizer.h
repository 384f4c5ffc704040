// On-device recognition of speech samples. The process has one PocketSphinx decoder: it is loaded
// on the first recognition (about a third of a second and 105 MB), never at start, given back
// after half a minute without a recognition (a tray program must not keep 105 MB for one
// dictation), and loaded again by the next dictation's start, from the cepstral mean the freed
// one had learnt (a decoder fresh from its model's mean mishears more; kept for the process only).
// Every recognition runs on its own queue, one at a time, and a streamed utterance's pieces are
// decoded there as they come. Audio is fed 100 ms at a time and the stop token is checked before
// each piece, so a stopped recognition answers within one piece; the decoder's own end of the
// abandoned utterance runs after that answer.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace Platform::SpeechRecognition {

struct RecognitionOutcome
{
    enum class Status {
        recognized,
        // The stop token was set before the audio ran out; `text` is empty.
        stopped,
        // The model files are not installed.
        modelMissing,
        // The decoder would not load or failed on the audio.
        decoderFailed,
    };
    Status status = Status::recognized;
    // Words separated by one space, fillers and silences left out.
    QString text;
    // Samples handed to the decoder before it stopped or finished.
    std::int64_t samplesFed = 0;
    // What went wrong, for logs (with modelMissing and decoderFailed).
    QString detail;
};

// Called on the recognition's queue after each piece with the samples fed so far.
using FeedProgress = std::function<void(std::int64_t samplesFed)>;

// One utterance fed while its audio is still being captured: each piece is decoded on the
// recognizer's queue as it comes, so that at its end only the last piece and the final search
// remain. A stop set on the token it was opened with skips what is still queued.
class StreamedUtterance
{
public:
    // Unless finished, the utterance is abandoned; its decoder's end runs on the queue afterwards.
    virtual ~StreamedUtterance() = default;
    // Queues `samples` after those fed before; returns at once.
    virtual void feed(std::vector<std::int16_t> samples) = 0;
    // Feeds `tail`, checking the stop before each piece, and ends the utterance: the outcome
    // recognize gives for all the audio fed. None when another recognition or the decoder's
    // release took the decoder meanwhile: the audio fed so far is lost to this utterance.
    virtual QCoro::Task<std::optional<RecognitionOutcome>> finish(std::vector<std::int16_t> tail) = 0;
};

class SpeechRecognizing
{
public:
    virtual ~SpeechRecognizing() = default;

    // Samples per second the recognizer takes: mono 16-bit PCM at this rate.
    virtual int sampleRate() const = 0;
    // BCP-47 identifiers of the installed models ("en-US").
    virtual QStringList supportedLocales() const = 0;
    // Loads the decoder when it is not loaded yet; modelMissing or decoderFailed when it cannot
    // be, recognized (with no text) otherwise. Resumes on the caller's executor.
    virtual QCoro::Task<RecognitionOutcome> prepare() = 0;
    // Recognises one utterance. Resumes on the caller's executor.
    virtual QCoro::Task<RecognitionOutcome> recognize(std::vector<std::int16_t> samples, std::stop_token stop,
                                                      FeedProgress progress = {}) = 0;
    // An utterance to feed as its audio comes; none from a recognizer that takes only whole
    // utterances. A recognition started meanwhile ends it (its finish then answers none).
    virtual std::unique_ptr<StreamedUtterance> openUtterance(std::stop_token /*stop*/) { return nullptr; }
};

// Samples in one piece fed to the decoder: 100 ms at the recognizer's rate.
constexpr std::int64_t feedPieceSamples = 1600;

struct PocketSphinxModel
{
    // Acoustic model folder, language model and pronunciation dictionary.
    QString acousticModel;
    QString languageModel;
    QString dictionary;
    // The installed US English model of pocketsphinx-en-us.
    static PocketSphinxModel installedUsEnglish();
    // Which of the three is missing ("" when none is).
    QString missingPart() const;
};

// How long the process's decoder stays loaded after its last load or recognition.
constexpr std::chrono::milliseconds processDecoderIdleRelease{30000};

// The process's PocketSphinx recognizer on the installed US English model, releasing its decoder
// after processDecoderIdleRelease. Never destroyed: its queue outlives the application object.
std::shared_ptr<SpeechRecognizing> sharedPocketSphinxRecognizer();

// A recognizer of its own on `model`, with its own decoder and queue; for tests and benchmarks.
// The decoder is freed `idleRelease` after its last load or recognition (never by default).
std::shared_ptr<SpeechRecognizing> makePocketSphinxRecognizer(
    PocketSphinxModel model, std::chrono::milliseconds idleRelease = std::chrono::milliseconds::max());

// Whether `recognizer`, made by this file, holds a loaded decoder right now (false for any other).
bool holdsLoadedDecoder(const SpeechRecognizing& recognizer);

// The running cepstral mean of `recognizer`'s decoder, read on its queue: empty when it holds no
// decoder or was not made by this file.
std::vector<float> decoderCepstralMean(SpeechRecognizing& recognizer);
// Has `recognizer`'s decoder (made by this file) hear its next utterance from `mean`, one
// decoderCepstralMean gave, as a decoder that heard the same speaker would; queued after the
// recognitions already asked for. Nothing for any other recognizer or an empty mean.
void startFromCepstralMean(SpeechRecognizing& recognizer, std::vector<float> mean);

} // namespace Platform::SpeechRecognition
