#include "SpeechEngines/SystemVoice/system_voice_engine.h"

#include "Foundation/executor.h"

#include <QLocale>
#include <QPointer>

#include <algorithm>

namespace vorela::speech {

namespace {

QString languageTag(QString tag)
{
    return tag.replace(QLatin1Char('_'), QLatin1Char('-')).toLower();
}

// The voice the synthesizer prefers for a language; a bare language goes to the variant of the
// user's own region first.
const SystemVoiceInfo* voiceForLanguage(const QList<SystemVoiceInfo>& installed, const QString& rawTag)
{
    const QString tag = languageTag(rawTag);
    if (tag.isEmpty())
        return nullptr;
    auto preferred = [&](const QString& wanted) -> const SystemVoiceInfo* {
        const SystemVoiceInfo* best = nullptr;
        int bestPriority = 0;
        for (const SystemVoiceInfo& voice : installed) {
            const qsizetype at = voice.languages.indexOf(wanted);
            if (at < 0)
                continue;
            const int priority = voice.languagePriorities.value(at);
            if (!best || priority < bestPriority) {
                best = &voice;
                bestPriority = priority;
            }
        }
        return best;
    };
    if (!tag.contains(QLatin1Char('-'))) {
        const QString own = languageTag(QLocale().name());
        if (own.startsWith(tag + QLatin1Char('-'))) {
            if (const SystemVoiceInfo* voice = preferred(own))
                return voice;
        }
    }
    return preferred(tag);
}

const SystemVoiceInfo* voiceWithIdentifier(const QList<SystemVoiceInfo>& installed, const QString& identifier)
{
    const auto it = std::find_if(installed.begin(), installed.end(),
                                 [&](const SystemVoiceInfo& voice) { return voice.identifier == identifier; });
    return it == installed.end() ? nullptr : &*it;
}

} // namespace

SystemVoiceEngine::SystemVoiceEngine(QObject* parent) : SystemVoiceEngine(systemVoiceEngineEnvironment(), parent) {}

SystemVoiceEngine::SystemVoiceEngine(SystemVoiceEngineEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    fdn::Clock& clock = m_environment.clock ? *m_environment.clock : fdn::defaultClock();
    m_synthesizer = std::make_unique<SystemSpeechSynthesizer>(m_environment.source, m_environment.output, clock);
    m_synthesizer->setDelegate(this);
}

SystemVoiceEngine::~SystemVoiceEngine()
{
    m_synthesizer->setDelegate(nullptr);
}

float SystemVoiceEngine::utteranceRate(float speed)
{
    const double rate = 0.31 + double(speed) * 0.000848 * 200;
    return std::clamp(float(rate), SystemSpeechSynthesizer::minimumUtteranceRate,
                      SystemSpeechSynthesizer::maximumUtteranceRate);
}

void SystemVoiceEngine::setState(EngineState state)
{
    if (state == m_engineState)
        return;
    m_engineState = state;
    if (auto receiver = m_delegate.lock())
        receiver->engineDidChangeState(*this, state);
}

std::optional<QString> SystemVoiceEngine::systemVoiceFor(const VoiceRef& voice, const QString& text) const
{
    const QList<SystemVoiceInfo> installed = m_environment.source->voices();
    const bool systemVoice = voicekit::isSystemVoice(voice.get());
    if (systemVoice) {
        if (const SystemVoiceInfo* found = voiceWithIdentifier(installed, voice->alternateVoiceID()))
            return found->identifier;
    }
    QString tag;
    if (!systemVoice && m_environment.detectLanguage) {
        if (const std::optional<QString> detected = m_environment.detectLanguage(text))
            tag = *detected;
    }
    if (tag.isEmpty() && voice)
        tag = QString(voice->locale().identifier()).replace(QLatin1Char('_'), QLatin1Char('-'));
    if (const SystemVoiceInfo* found = voiceForLanguage(installed, tag))
        return found->identifier;
    const QString prefix = tag.left(2).toLower();
    if (!prefix.isEmpty()) {
        for (const SystemVoiceInfo& candidate : installed) {
            if (candidate.languageCode().toLower().startsWith(prefix))
                return candidate.identifier;
        }
    }
    if (voice) {
        if (const SystemVoiceInfo* found = voiceWithIdentifier(installed, voice->alternateVoiceID()))
            return found->identifier;
    }
    return std::nullopt;
}

UtteranceRef SystemVoiceEngine::utteranceOf(const QString& text, const VoiceRef& voice, float rate) const
{
    auto utterance = std::make_shared<Utterance>();
    utterance->text = text;
    utterance->voiceIdentifier = systemVoiceFor(voice, text);
    utterance->volume = 1.0f;
    utterance->rate = utteranceRate(rate);
    return utterance;
}

void SystemVoiceEngine::makeAndSpeakUtterance(const QString& text)
{
    UtteranceRef utterance = utteranceOf(text, m_currentVoice, m_currentRate);
    m_lastActiveUtterance = utterance;
    setState(EngineState::playing);
    m_synthesizer->speak(std::move(utterance));
}

void SystemVoiceEngine::prepare(const QString& text, VoiceRef voice, float rate)
{
    m_synthesizer->prepare(utteranceOf(text, voice, rate));
}

void SystemVoiceEngine::dropPrepared()
{
    m_synthesizer->dropPrepared();
}

void SystemVoiceEngine::speak(const QString& text, VoiceRef voice, float rate, qint64 startOffset)
{
    stop();
    m_currentText = text;
    m_currentVoice = std::move(voice);
    m_currentRate = rate;
    m_baseOffset = startOffset;
    m_lastReportedOffset = startOffset;
    makeAndSpeakUtterance(text);
}

void SystemVoiceEngine::pause()
{
    if (!m_synthesizer->isSpeaking() || m_synthesizer->isPaused())
        return;
    m_isChangingConfiguration = false;
    m_synthesizer->pause();
    setState(EngineState::paused);
}

void SystemVoiceEngine::resume()
{
    if (m_isChangingConfiguration && m_synthesizer->isPaused()) {
        // The paused word was the last reported: speak on from it with the voice and speed now current.
        m_isChangingConfiguration = false;
        m_lastActiveUtterance.reset();
        m_synthesizer->stopImmediately();
        seek(m_lastReportedOffset);
        return;
    }
    m_synthesizer->continueSpeaking();
    if (m_synthesizer->isSpeaking())
        setState(EngineState::playing);
}

void SystemVoiceEngine::stop()
{
    m_isChangingConfiguration = false;
    // Cleared first, so the cancellation that follows is not reported.
    m_lastActiveUtterance.reset();
    if (m_synthesizer->isSpeaking())
        m_synthesizer->stopImmediately();
    setState(EngineState::idle);
}

void SystemVoiceEngine::seek(qint64 characterOffset)
{
    if (!m_currentText || !m_currentVoice) {
        if (auto receiver = m_delegate.lock())
            receiver->engineDidFinishPlayback(*this);
        return;
    }
    const qint64 relative = std::clamp<qint64>(characterOffset - m_baseOffset, 0, m_currentText->size());
    const QString remainder = m_currentText->mid(relative);
    if (remainder.isEmpty()) {
        if (auto receiver = m_delegate.lock())
            receiver->engineDidFinishPlayback(*this);
        return;
    }
    const float keptRate = m_currentRate;
    const qint64 newBase = m_baseOffset + relative;
    stop();
    m_currentText = remainder;
    m_currentRate = keptRate;
    m_baseOffset = newBase;
    m_lastReportedOffset = newBase;
    makeAndSpeakUtterance(remainder);
}

bool SystemVoiceEngine::setVoice(VoiceRef voice)
{
    m_currentVoice = std::move(voice);
    if (m_engineState == EngineState::playing || m_engineState == EngineState::paused)
        m_isChangingConfiguration = true;
    return true;
}

bool SystemVoiceEngine::setRate(float rate)
{
    m_currentRate = rate;
    if (m_engineState == EngineState::playing || m_engineState == EngineState::paused)
        m_isChangingConfiguration = true;
    return true;
}

// The synthesizer reports from inside its own work; each report continues in a main-thread job
// that holds the engine weakly.
void SystemVoiceEngine::willSpeakWord(const UtteranceRef& utterance, qint64 start)
{
    QPointer<SystemVoiceEngine> self(this);
    fdn::mainExecutor().post([self, utterance, start] {
        if (self)
            self->handleWordProgress(utterance, start);
    });
}

void SystemVoiceEngine::didFinish(const UtteranceRef& utterance)
{
    QPointer<SystemVoiceEngine> self(this);
    fdn::mainExecutor().post([self, utterance] {
        if (self)
            self->handleEnd(utterance,
                            [&](AudioSynthesisEngineDelegate& receiver) { receiver.engineDidFinishPlayback(*self); });
    });
}

void SystemVoiceEngine::didCancel(const UtteranceRef& utterance)
{
    QPointer<SystemVoiceEngine> self(this);
    fdn::mainExecutor().post([self, utterance] {
        if (self)
            self->handleEnd(utterance,
                            [&](AudioSynthesisEngineDelegate& receiver) { receiver.engineDidCancel(*self); });
    });
}

void SystemVoiceEngine::didFail(const UtteranceRef& utterance, std::exception_ptr error)
{
    QPointer<SystemVoiceEngine> self(this);
    fdn::mainExecutor().post([self, utterance, error] {
        if (self)
            self->handleEnd(utterance, [&](AudioSynthesisEngineDelegate& receiver) {
                receiver.engineDidFailWithError(*self, error);
            });
    });
}

void SystemVoiceEngine::handleWordProgress(const UtteranceRef& utterance, qint64 start)
{
    if (!utterance || utterance != m_lastActiveUtterance)
        return;
    m_lastReportedOffset = m_baseOffset + start;
    if (m_isChangingConfiguration) {
        // Restart at this word with the voice and speed now current.
        m_isChangingConfiguration = false;
        m_lastActiveUtterance.reset();
        m_synthesizer->stopImmediately();
        seek(m_lastReportedOffset);
        return;
    }
    if (auto receiver = m_delegate.lock())
        receiver->engineDidUpdateCharacterOffset(*this, m_lastReportedOffset);
}

void SystemVoiceEngine::handleEnd(const UtteranceRef& utterance,
                                  const std::function<void(AudioSynthesisEngineDelegate&)>& report)
{
    if (!utterance || utterance != m_lastActiveUtterance)
        return;
    m_isChangingConfiguration = false;
    setState(EngineState::idle);
    if (auto receiver = m_delegate.lock())
        report(*receiver);
}

} // namespace vorela::speech
