#include "HomeFlow/try_out_view_models.h"

#include "HomeFlow/home_flow_strings.h"

#include "Foundation/executor.h"

#include <QPointer>

namespace HomeFlow {

namespace {

bool sameKeyCombo(const ShortcutsKit::ShortcutSetting& a, const ShortcutsKit::ShortcutSetting& b)
{
    if (!a.keyCombo || !b.keyCombo)
        return a.keyCombo == b.keyCombo;
    return *a.keyCombo == *b.keyCombo;
}

} // namespace

bool sameKeyCombination(const ShortcutsKit::ShortcutSetting& a, const ShortcutsKit::ShortcutSetting& b)
{
    return sameKeyCombo(a, b);
}

QString rawValue(TryOutPhase phase)
{
    switch (phase) {
    case TryOutPhase::idle:
        return QStringLiteral("idle");
    case TryOutPhase::waitingForShortcut:
        return QStringLiteral("waitingForShortcut");
    case TryOutPhase::dictating:
        return QStringLiteral("dictating");
    case TryOutPhase::processing:
        return QStringLiteral("processing");
    case TryOutPhase::failed:
        return QStringLiteral("failed");
    }
    return {};
}

TryOutDictationViewModel::TryOutDictationViewModel(std::shared_ptr<HomeDictationBridgeType> dictationBridge,
                                                   ShortcutsKit::ShortcutSetting handsFreeShortcut,
                                                   ShortcutsKit::ShortcutSetting holdToDictateShortcut, QObject* parent)
    : QObject(parent)
    , m_handsFreeShortcut(std::move(handsFreeShortcut))
    , m_holdToDictateShortcut(std::move(holdToDictateShortcut))
    , m_sameKey(sameKeyCombo(m_handsFreeShortcut, m_holdToDictateShortcut))
    , m_dictationBridge(std::move(dictationBridge))
{
}

// A dictation it was ending still ends: the discard task holds the bridge, not the model.
TryOutDictationViewModel::~TryOutDictationViewModel() = default;

void TryOutDictationViewModel::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

void TryOutDictationViewModel::setVisible(bool visible)
{
    if (m_isVisible == visible)
        return;
    m_isVisible = visible;
    Q_EMIT isVisibleChanged();
}

void TryOutDictationViewModel::setPhase(TryOutPhase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void TryOutDictationViewModel::setSessionMode(ActiveDictationMode mode)
{
    if (m_sessionMode == mode)
        return;
    m_sessionMode = mode;
    Q_EMIT sessionModeChanged();
}

void TryOutDictationViewModel::setErrorMessage(std::optional<QString> message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void TryOutDictationViewModel::setTextBeforeSession(const QString& text)
{
    if (m_textBeforeSession == text)
        return;
    m_textBeforeSession = text;
    Q_EMIT textBeforeSessionChanged();
}

void TryOutDictationViewModel::setHandsFreeShortcut(const ShortcutsKit::ShortcutSetting& setting)
{
    if (m_handsFreeShortcut == setting)
        return;
    m_handsFreeShortcut = setting;
    Q_EMIT handsFreeShortcutChanged();
}

void TryOutDictationViewModel::setHoldToDictateShortcut(const ShortcutsKit::ShortcutSetting& setting)
{
    if (m_holdToDictateShortcut == setting)
        return;
    m_holdToDictateShortcut = setting;
    Q_EMIT holdToDictateShortcutChanged();
}

void TryOutDictationViewModel::setSameKey(bool sameKey)
{
    if (m_sameKey == sameKey)
        return;
    m_sameKey = sameKey;
    Q_EMIT sameKeyChanged();
}

void TryOutDictationViewModel::show()
{
    m_discardTask.cancel();
    setPhase(TryOutPhase::waitingForShortcut);
    setSessionMode(ActiveDictationMode::handsFree);
    setErrorMessage(std::nullopt);
    setTextBeforeSession(QString());
    setVisible(true);

    m_observationTask.cancel();
    if (!m_dictationBridge)
        return;
    m_observationTask.replace(
        fdn::mainExecutor(),
        [bridge = m_dictationBridge, self = QPointer(this)](std::stop_token token) -> QCoro::Task<void> {
            auto updates = bridge->snapshotUpdates();
            while (auto update = co_await updates.next(token)) {
                if (token.stop_requested() || !self)
                    co_return;
                self->handle(*update);
            }
        });
}

void TryOutDictationViewModel::hide()
{
    const bool wasRunning = isRunning();
    setVisible(false);
    setText(QString());
    setTextBeforeSession(QString());
    setPhase(TryOutPhase::idle);
    setSessionMode(ActiveDictationMode::handsFree);
    setErrorMessage(std::nullopt);
    m_observationTask.cancel();
    if (wasRunning && m_dictationBridge) {
        m_discardTask.replace(fdn::mainExecutor(),
                              [bridge = m_dictationBridge]() -> QCoro::Task<void> { co_await bridge->endDictation(); });
    }
}

void TryOutDictationViewModel::handle(const std::optional<ActiveDictationSnapshot>& snapshot)
{
    if (!m_isVisible)
        return;
    if (!snapshot) {
        if (isRunning()) {
            setPhase(TryOutPhase::waitingForShortcut);
            setSessionMode(ActiveDictationMode::handsFree);
            setErrorMessage(std::nullopt);
        }
        return;
    }
    const ActiveDictationPhase& phase = snapshot->phase;
    using Simple = ActiveDictationPhase::Simple;
    if (phase.is(Simple::dictating)) {
        if (m_phase != TryOutPhase::dictating) {
            setTextBeforeSession(m_text);
            setErrorMessage(std::nullopt);
            setPhase(TryOutPhase::dictating);
        }
        setSessionMode(snapshot->activationMode);
        if (snapshot->partialText && !snapshot->partialText->isEmpty()) {
            if (m_textBeforeSession.isEmpty())
                setText(*snapshot->partialText);
            else
                setText(m_textBeforeSession + QLatin1Char('\n') + *snapshot->partialText);
        }
    } else if (phase.is(Simple::processing)) {
        setPhase(TryOutPhase::processing);
    } else if (phase.is(Simple::cancelled)) {
        setPhase(TryOutPhase::waitingForShortcut);
        setErrorMessage(std::nullopt);
    } else if (phase.is(Simple::failed)) {
        setErrorMessage(homeString(QStringLiteral("home.tryOut.dictationFailedRetry")));
        setPhase(TryOutPhase::waitingForShortcut);
    } else if (const QString* transcription = phase.transcription()) {
        if (!transcription->isEmpty()) {
            const QString base = isRunning() ? m_textBeforeSession : m_text;
            if (base.isEmpty())
                setText(*transcription);
            else
                setText(base + QLatin1Char('\n') + *transcription);
        }
        setPhase(TryOutPhase::waitingForShortcut);
    }
}

TryOutListenViewModel::TryOutListenViewModel(ShortcutsKit::ShortcutSetting listenShortcut, QObject* parent)
    : QObject(parent)
    , m_listenShortcut(std::move(listenShortcut))
{
}

void TryOutListenViewModel::setVisible(bool visible)
{
    if (m_isVisible == visible)
        return;
    m_isVisible = visible;
    Q_EMIT isVisibleChanged();
}

void TryOutListenViewModel::setListenShortcut(const ShortcutsKit::ShortcutSetting& setting)
{
    if (m_listenShortcut == setting)
        return;
    m_listenShortcut = setting;
    Q_EMIT listenShortcutChanged();
}

} // namespace HomeFlow
