// The process's one espeak-ng engine. espeak-ng keeps all of its state in globals, so every
// caller in the process (phonemizer, system voice) shares this owner: it counts users, keeps the
// data folder the engine was started with, and runs every call into the library under one lock.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Platform {

class EspeakEngine
{
public:
    // One spoken word of a synthesis: where it lies in the text and where it starts in the audio.
    struct WordEvent
    {
        // Unicode scalars from the start of the text (0-based) and the word's length in them.
        int textPosition = 0;
        int length = 0;
        // First sample of the word and its start in milliseconds.
        std::int64_t sampleOffset = 0;
        int audioPositionMs = 0;
    };

    // One installed voice as the data folder describes it.
    struct Voice
    {
        QString identifier; // its file below "voices" or "lang" ("gmw/en-US")
        QString name; // "English_(America)"
        QStringList languages; // the languages it speaks, best first ("en-us")
        // For each language, how much the engine prefers this voice for it (lower first).
        QList<int> languagePriorities;
        enum class Gender { unspecified, male, female } gender = Gender::unspecified;
    };

    struct Synthesis
    {
        int sampleRate = 0;
        std::vector<std::int16_t> samples;
        std::vector<WordEvent> words;
    };

    // Audio as it comes out of the engine, with the words that start in it. Returning false stops
    // the synthesis there.
    using PieceSink =
        std::function<bool(const std::int16_t* samples, size_t count, const std::vector<WordEvent>& words)>;

    enum class PiecewiseResult {
        Completed,
        Stopped, // the sink asked for it
        Failed,
    };

    // Exclusive use of the engine; every library call goes through one. Holds the process-wide
    // lock for its whole life, so a caller keeps several calls (voice, then phonemes) together.
    class Session
    {
    public:
        // Selects a voice by its name ("en-us"). False when the engine does not know it.
        bool setVoice(const QByteArray& name);
        // The installed voices for `language` ("en-us"), best match first; all of them when it is
        // empty. A language no voice speaks gives none.
        std::vector<Voice> voices(const QString& language = {});
        // Phonemes of every clause of the text in IPA (no ties, no separators), each trimmed;
        // empty clauses are left out.
        QStringList phonemeClauses(const QString& text);
        // Phonemes of the text's first clause only, trimmed ("" when there are none).
        QString firstClausePhonemes(const QString& text);
        // Speaks the text with the current voice into a buffer, with one event per word.
        Synthesis synthesize(const QString& text);
        // Speaks the text with the current voice at `wordsPerMinute` (clamped to the engine's
        // 80-450), handing each piece to `sink` as soon as it is made. The rate applies to this
        // call only.
        PiecewiseResult synthesize(const QString& text, int wordsPerMinute, const PieceSink& sink);

    private:
        friend class EspeakEngine;
        explicit Session(std::unique_lock<std::mutex> lock) : m_lock(std::move(lock)) {}
        std::unique_lock<std::mutex> m_lock;
    };

    // Takes one use of the engine, starting it on the first. `dataPath` names the folder that
    // holds "espeak-ng-data" or that folder itself; empty leaves the choice to espeak-ng (its
    // environment variable, then its installed data). Returns nullptr when the resolved folder
    // lacks the engine's data, when espeak-ng refuses to start, or when the engine was already
    // started on another data folder. Must not be called while holding a Session.
    static std::unique_ptr<EspeakEngine> acquire(const QString& dataPath = {});

    // Releases this use. The engine keeps running after the last one (see the .cpp).
    ~EspeakEngine();
    EspeakEngine(const EspeakEngine&) = delete;
    EspeakEngine& operator=(const EspeakEngine&) = delete;

    // The data folder the engine runs on (the "espeak-ng-data" folder itself).
    QString dataFolder() const { return m_dataFolder; }
    // Samples per second of synthesized audio.
    int sampleRate() const { return m_sampleRate; }

    Session lock();

    // How many users hold the engine now.
    static int userCount();

    // The files the engine cannot start without; all must be inside the data folder.
    static const QStringList& requiredDataFiles();

private:
    EspeakEngine(QString dataFolder, int sampleRate) : m_dataFolder(std::move(dataFolder)), m_sampleRate(sampleRate) {}

    QString m_dataFolder;
    int m_sampleRate;
};

} // namespace Platform
