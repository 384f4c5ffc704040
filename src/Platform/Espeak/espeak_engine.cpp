#include "Platform/Espeak/espeak_engine.h"

#include "Foundation/thread_pool.h"

#include <algorithm>
#include <cstring>

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace Platform {

namespace {

Q_LOGGING_CATEGORY(lcEspeak, "vorela.espeak")

// What the process knows about its one engine. Created on first use and never destroyed, so a
// user released during static destruction still finds it.
struct EngineState
{
    std::mutex mutex;
    int users = 0;
    QString dataFolder;
    int sampleRate = 0;
    // Once started the engine runs until the process ends: in espeak-ng 1.51 a terminate after a
    // second start often hangs for good, so the last release leaves it running for the next user.
    bool started = false;
};

EngineState& state()
{
    static auto* s = new EngineState;
    return *s;
}

QString canonical(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

// Where espeak-ng would look for its data given `dataPath` (null: its own defaults). Sets the
// library's data path as a side effect, as only the library knows its fallbacks.
QString resolveWithLibrary(const QByteArray& dataPath)
{
    espeak_ng_InitializePath(dataPath.isNull() ? nullptr : dataPath.constData());
    const char* resolved = nullptr;
    espeak_Info(&resolved);
    return resolved ? QString::fromUtf8(resolved) : QString();
}

// espeak-ng's data format since 1.49.
constexpr std::uint32_t kDataFormatVersion = 0x14801;

bool holdsEngineData(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QDir dir(folder);
    for (const QString& name : EspeakEngine::requiredDataFiles()) {
        if (!QFileInfo(dir.filePath(name)).isFile())
            return false;
    }
    // The data format version the library checks first (little-endian, at the start of phondata);
    // a mismatch would be a refused start, which this process could not recover from.
    QFile phondata(dir.filePath(QStringLiteral("phondata")));
    if (!phondata.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = phondata.read(4);
    if (head.size() != 4)
        return false;
    const auto byte = [&](int i) { return std::uint32_t(std::uint8_t(head[i])) << (8 * i); };
    return (byte(0) | byte(1) | byte(2) | byte(3)) == kDataFormatVersion;
}

QString trimmedPhonemes(const char* raw)
{
    return raw ? QString::fromUtf8(raw).trimmed() : QString();
}

EspeakEngine::WordEvent wordOf(const espeak_EVENT& event)
{
    EspeakEngine::WordEvent word;
    word.textPosition = std::max(0, event.text_position - 1);
    word.length = std::max(0, event.length);
    word.sampleOffset = std::max(0, event.sample);
    word.audioPositionMs = std::max(0, event.audio_position);
    return word;
}

int synthCallback(short* wav, int count, espeak_EVENT* events)
{
    auto* out = events ? static_cast<EspeakEngine::Synthesis*>(events->user_data) : nullptr;
    if (!out)
        return 0;
    if (wav && count > 0)
        out->samples.insert(out->samples.end(), wav, wav + count);
    for (espeak_EVENT* event = events; event->type != espeakEVENT_LIST_TERMINATED; ++event) {
        if (event->type == espeakEVENT_WORD)
            out->words.push_back(wordOf(*event));
    }
    return 0;
}

struct PiecewiseState
{
    const EspeakEngine::PieceSink* sink = nullptr;
    std::vector<EspeakEngine::WordEvent> words;
};

int pieceCallback(short* wav, int count, espeak_EVENT* events)
{
    auto* state = events ? static_cast<PiecewiseState*>(events->user_data) : nullptr;
    if (!state)
        return 0;
    state->words.clear();
    for (espeak_EVENT* event = events; event->type != espeakEVENT_LIST_TERMINATED; ++event) {
        if (event->type == espeakEVENT_WORD)
            state->words.push_back(wordOf(*event));
    }
    if ((!wav || count <= 0) && state->words.empty())
        return 0;
    const bool goOn = (*state->sink)(wav, wav && count > 0 ? size_t(count) : 0, state->words);
    return goOn ? 0 : 1;
}

} // namespace

const QStringList& EspeakEngine::requiredDataFiles()
{
    static const QStringList files{QStringLiteral("phontab"), QStringLiteral("phonindex"), QStringLiteral("phondata"),
                                   QStringLiteral("intonations")};
    return files;
}

int EspeakEngine::userCount()
{
    EngineState& s = state();
    std::lock_guard guard(s.mutex);
    return s.users;
}

std::unique_ptr<EspeakEngine> EspeakEngine::acquire(const QString& dataPath)
{
    EngineState& s = state();
    std::lock_guard guard(s.mutex);

    const QByteArray requested = dataPath.isEmpty() ? QByteArray() : QFile::encodeName(dataPath);
    const QString resolved = resolveWithLibrary(requested);
    if (s.started)
        resolveWithLibrary(QFile::encodeName(s.dataFolder)); // the running engine keeps its folder

    // A named folder must be the one used: espeak-ng would otherwise fall back to its installed
    // data without a word and the caller's folder would be ignored.
    const bool named = !dataPath.isEmpty();
    const QString folder = canonical(resolved);
    if (named && folder != canonical(QDir(dataPath).filePath(QStringLiteral("espeak-ng-data")))
        && folder != canonical(dataPath)) {
        qCWarning(lcEspeak) << "espeak-ng: no data in" << dataPath;
        return nullptr;
    }
    if (!holdsEngineData(folder)) {
        qCWarning(lcEspeak) << "espeak-ng: data folder incomplete:" << folder;
        return nullptr;
    }

    if (s.started) {
        if (folder != s.dataFolder) {
            qCWarning(lcEspeak) << "espeak-ng: engine already runs on" << s.dataFolder << "not" << folder;
            return nullptr;
        }
        ++s.users;
        return std::unique_ptr<EspeakEngine>(new EspeakEngine(s.dataFolder, s.sampleRate));
    }

    // The engine's start makes a thread of its own, and espeak-ng stops the process when that
    // thread cannot start (out of processes): not started then.
    if (!fdn::threadCanStart()) {
        qCWarning(lcEspeak) << "espeak-ng: not started, no thread can start for it";
        return nullptr;
    }
    // espeak_Initialize either ends the process on bad data or, told not to, reports success
    // anyway; the engine's own start reports the failure.
    const QByteArray folderBytes = QFile::encodeName(folder);
    espeak_ng_InitializePath(folderBytes.constData());
    espeak_ng_ERROR_CONTEXT context = nullptr;
    const espeak_ng_STATUS status = espeak_ng_Initialize(&context);
    espeak_ng_ClearErrorContext(&context);
    if (status != ENS_OK) {
        qCWarning(lcEspeak) << "espeak-ng: initialization failed in" << folder << "status" << int(status);
        return nullptr;
    }
    espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
    const int rate = espeak_ng_GetSampleRate();
    if (rate <= 0) {
        qCWarning(lcEspeak) << "espeak-ng: initialization failed in" << folder;
        return nullptr;
    }
    s.users = 1;
    s.started = true;
    s.dataFolder = folder;
    s.sampleRate = rate;
    return std::unique_ptr<EspeakEngine>(new EspeakEngine(folder, rate));
}

EspeakEngine::~EspeakEngine()
{
    EngineState& s = state();
    std::lock_guard guard(s.mutex);
    if (s.users > 0)
        --s.users;
}

EspeakEngine::Session EspeakEngine::lock()
{
    return Session(std::unique_lock(state().mutex));
}

bool EspeakEngine::Session::setVoice(const QByteArray& name)
{
    return espeak_SetVoiceByName(name.constData()) == EE_OK;
}

std::vector<EspeakEngine::Voice> EspeakEngine::Session::voices(const QString& language)
{
    const QByteArray wanted = language.toLower().toUtf8();
    espeak_VOICE spec{};
    spec.languages = wanted.constData();
    const espeak_VOICE** listed = espeak_ListVoices(wanted.isEmpty() ? nullptr : &spec);
    std::vector<Voice> voices;
    for (const espeak_VOICE** entry = listed; entry && *entry; ++entry) {
        const espeak_VOICE& raw = **entry;
        Voice voice;
        voice.identifier = QString::fromUtf8(raw.identifier);
        voice.name = QString::fromUtf8(raw.name);
        // Pairs of a priority byte and a NUL-terminated name, ended by an empty name.
        for (const char* cursor = raw.languages; cursor && *cursor;) {
            const char* name = cursor + 1;
            voice.languages.append(QString::fromUtf8(name));
            voice.languagePriorities.append(int(std::uint8_t(*cursor)));
            cursor = name + std::strlen(name) + 1;
        }
        if (raw.gender == 1)
            voice.gender = Voice::Gender::male;
        else if (raw.gender == 2)
            voice.gender = Voice::Gender::female;
        voices.push_back(std::move(voice));
    }
    return voices;
}

namespace {

// The library reads up to the first NUL; one inside the text would hide the rest of it.
QByteArray engineText(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    utf8.replace('\0', ' ');
    return utf8;
}

} // namespace

QStringList EspeakEngine::Session::phonemeClauses(const QString& text)
{
    const QByteArray utf8 = engineText(text);
    QStringList clauses;
    const void* cursor = utf8.constData();
    while (cursor) {
        const char* raw = espeak_TextToPhonemes(&cursor, espeakCHARS_AUTO, espeakPHONEMES_IPA);
        if (!raw)
            break;
        const QString clause = trimmedPhonemes(raw);
        if (!clause.isEmpty())
            clauses.append(clause);
    }
    return clauses;
}

QString EspeakEngine::Session::firstClausePhonemes(const QString& text)
{
    const QByteArray utf8 = engineText(text);
    const void* cursor = utf8.constData();
    const QString first = trimmedPhonemes(espeak_TextToPhonemes(&cursor, espeakCHARS_AUTO, espeakPHONEMES_IPA));
    // The reader keeps the character after a clause's end for the next call; left there it
    // would be spoken at the start of the next text, so the rest is read to the end.
    while (cursor) {
        if (!espeak_TextToPhonemes(&cursor, espeakCHARS_AUTO, espeakPHONEMES_IPA))
            break;
    }
    return first;
}

EspeakEngine::Synthesis EspeakEngine::Session::synthesize(const QString& text)
{
    Synthesis out;
    out.sampleRate = state().sampleRate;
    const QByteArray utf8 = engineText(text);
    espeak_SetSynthCallback(synthCallback);
    espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &out);
    espeak_Synchronize();
    return out;
}

EspeakEngine::PiecewiseResult EspeakEngine::Session::synthesize(const QString& text, int wordsPerMinute,
                                                                const PieceSink& sink)
{
    PiecewiseState piecewise;
    piecewise.sink = &sink;
    const QByteArray utf8 = engineText(text);
    espeak_SetSynthCallback(pieceCallback);
    espeak_ng_SetParameter(espeakRATE, std::clamp(wordsPerMinute, int(espeakRATE_MINIMUM), int(espeakRATE_MAXIMUM)), 0);
    const espeak_ng_STATUS status = espeak_ng_Synthesize(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                                                         espeakCHARS_UTF8, nullptr, &piecewise);
    // The rate is global: the next caller gets the engine's normal one back.
    espeak_ng_SetParameter(espeakRATE, espeakRATE_NORMAL, 0);
    if (status == ENS_OK)
        return PiecewiseResult::Completed;
    if (status == ENS_SPEECH_STOPPED)
        return PiecewiseResult::Stopped;
    qCWarning(lcEspeak) << "espeak-ng: synthesis failed, status" << int(status);
    return PiecewiseResult::Failed;
}

} // namespace Platform
