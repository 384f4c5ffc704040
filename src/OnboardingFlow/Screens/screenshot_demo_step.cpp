#include "OnboardingFlow/Screens/screenshot_demo_step.h"

#include "Foundation/executor.h"
#include "Foundation/follow.h"

#include <QPointer>
#include <QTextBoundaryFinder>

#include <utility>

namespace OnboardingFlow {

QString caseName(ScreenshotDemoStep step)
{
    switch (step) {
    case ScreenshotDemoStep::ready:
        return QStringLiteral("ready");
    case ScreenshotDemoStep::capturing:
        return QStringLiteral("capturing");
    case ScreenshotDemoStep::reading:
        return QStringLiteral("reading");
    case ScreenshotDemoStep::finished:
        return QStringLiteral("finished");
    case ScreenshotDemoStep::failed:
        return QStringLiteral("failed");
    }
    return {};
}

QList<OnboardingScreenshotDemoNodeViewModel::TokenizedWord> OnboardingScreenshotDemoNodeViewModel::makeSampleWords(
    const QString& text)
{
    QList<TokenizedWord> words;
    qsizetype searchStart = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text.at(i).isSpace()) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        const QString piece = text.mid(i, end - i);
        const qsizetype found = text.indexOf(piece, searchStart);
        if (found >= 0) {
            words.append({piece, found, piece.size()});
            searchStart = found + piece.size();
        } else {
            words.append({piece, -1, 0});
        }
        i = end;
    }
    return words;
}

QString OnboardingScreenshotDemoNodeViewModel::normalizedWord(const QString& word)
{
    const QString lower = word.toLower();
    QString out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, lower);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end >= 0; end = finder.toNextBoundary()) {
        const QString character = lower.mid(start, end - start);
        start = end;
        const QList<uint> scalars = character.toUcs4();
        if (scalars.isEmpty())
            continue;
        const QChar::Category category = QChar::category(static_cast<char32_t>(scalars.first()));
        if (QChar::isLetterOrNumber(static_cast<char32_t>(scalars.first())))
            out += character;
        else if (scalars.size() == 1 && category == QChar::Punctuation_Dash)
            out += QLatin1Char('-');
    }
    return out;
}

OnboardingScreenshotDemoNodeViewModel::OnboardingScreenshotDemoNodeViewModel(
    OnboardingAnalyticsContext analytics, std::function<void(NodeFinishResult)> onFinish,
    std::shared_ptr<OnboardingShortcutService> shortcutService,
    std::shared_ptr<OnboardingScreenshotService> screenshotService,
    std::shared_ptr<OnboardingReadingService> readingService, bool hasPreviouslyCompleted, QString sampleText,
    QObject* parent)
    : QObject(parent)
    , m_hasPreviouslyCompleted(hasPreviouslyCompleted)
    , m_sampleText(std::move(sampleText))
    , m_sampleTextWords(makeSampleWords(m_sampleText))
    , m_onFinish(std::move(onFinish))
    , m_analytics(std::move(analytics))
    , m_shortcutService(std::move(shortcutService))
    , m_screenshotService(std::move(screenshotService))
    , m_readingService(std::move(readingService))
{
}

OnboardingScreenshotDemoNodeViewModel::~OnboardingScreenshotDemoNodeViewModel()
{
    m_shortcutTask.cancel();
    m_captureTask.cancel();
    m_speechTask.cancel();
    m_screenshotService->stop();
}

int OnboardingScreenshotDemoNodeViewModel::wordHighlightStart() const
{
    return m_highlightedWordRange ? static_cast<int>(m_highlightedWordRange->lower) : -1;
}

int OnboardingScreenshotDemoNodeViewModel::wordHighlightLength() const
{
    return m_highlightedWordRange ? static_cast<int>(m_highlightedWordRange->upper - m_highlightedWordRange->lower) : 0;
}

QStringList OnboardingScreenshotDemoNodeViewModel::shortcutKeys() const
{
    return m_currentSetting ? m_shortcutService->sessionKeys().keyCaps(m_currentSetting->keyCombo) : QStringList{};
}

QString OnboardingScreenshotDemoNodeViewModel::bindText() const
{
    return m_currentSetting ? m_shortcutService->bindAdvice(m_currentSetting->keyCombo,
                                                            QStringLiteral("onboarding.screenshotDemo.shortcut.bind"))
                            : QString();
}

void OnboardingScreenshotDemoNodeViewModel::resetRun()
{
    setShortcutPressed(false);
    setHighlightedWordRange(std::nullopt);
    m_matchCursor = 0;
    m_lastHandledWordIndex.reset();
}

void OnboardingScreenshotDemoNodeViewModel::onAppear()
{
    m_captureTask.cancel();
    m_screenshotService->stop();
    setStep(ScreenshotDemoStep::ready);
    setHasCompletedDemo(false);
    resetRun();
    m_lastCaptureOrigin.reset();
    m_shortcutService->startListening();
    startShortcutListener();
    startSpeechObserver();
    m_settingTask.replace(fdn::mainExecutor(), [self = QPointer(this)](std::stop_token token) -> QCoro::Task<void> {
        if (!self)
            co_return;
        auto service = self->m_shortcutService;
        const ShortcutsKit::ShortcutSetting setting = co_await service->currentScreenshotShortcut();
        if (!self || token.stop_requested())
            co_return;
        std::optional<ShortcutsKit::ShortcutSetting> loaded;
        if (!setting.keyCombo->isEmpty())
            loaded = setting;
        if (self->m_currentSetting != loaded) {
            self->m_currentSetting = loaded;
            Q_EMIT self->currentSettingChanged();
        }
    });
}

void OnboardingScreenshotDemoNodeViewModel::onDisappear()
{
    m_settingTask.cancel();
    m_shortcutTask.cancel();
    m_captureTask.cancel();
    m_speechTask.cancel();
    m_screenshotService->stop();
    m_shortcutService->stopListening();
}

void OnboardingScreenshotDemoNodeViewModel::finish()
{
    m_analytics.track(OnboardingAnalyticEvent::onboarding_screen_result,
                      {{QStringLiteral("result"), QStringLiteral("screenshot_demo_completed")},
                       {QStringLiteral("step"), caseName(m_step)}});
    m_shortcutTask.cancel();
    m_captureTask.cancel();
    m_speechTask.cancel();
    m_screenshotService->stop();
    if (m_onFinish)
        m_onFinish(NodeFinishResult{});
}

void OnboardingScreenshotDemoNodeViewModel::retry()
{
    setStep(ScreenshotDemoStep::ready);
}

void OnboardingScreenshotDemoNodeViewModel::startShortcutListener()
{
    m_shortcutTask.cancel();
    auto events = std::make_shared<fdn::AsyncStream<ShortcutsKit::ShortcutEvent>>(m_shortcutService->events());
    m_shortcutTask.replace(fdn::mainExecutor(),
                           [self = QPointer(this), events](std::stop_token token) -> QCoro::Task<void> {
                               using Kind = ShortcutsKit::ShortcutAction::Kind;
                               while (auto event = co_await events->next(token)) {
                                   if (token.stop_requested() || !self)
                                       co_return;
                                   const auto& setting = self->m_currentSetting;
                                   if (!setting || event->shortcut.keyCode != setting->keyCombo->keyCode()
                                       || event->shortcut.modifiers != setting->keyCombo->modifiers()
                                       || self->m_step == ScreenshotDemoStep::failed)
                                       continue;
                                   switch (event->action.kind()) {
                                   case Kind::holdStarted:
                                       self->setShortcutPressed(true);
                                       break;
                                   case Kind::holdEnded:
                                       self->setShortcutPressed(false);
                                       self->captureForPress(event->originTimestamp);
                                       break;
                                   case Kind::tap:
                                       self->captureForPress(event->originTimestamp);
                                       break;
                                   case Kind::doubleTap:
                                       break;
                                   }
                               }
                           });
}

void OnboardingScreenshotDemoNodeViewModel::captureForPress(const QDateTime& origin)
{
    if (m_lastCaptureOrigin == origin)
        return;
    m_lastCaptureOrigin = origin;
    startCapture();
}

void OnboardingScreenshotDemoNodeViewModel::startCapture()
{
    if (m_step == ScreenshotDemoStep::failed)
        return;
    setStep(ScreenshotDemoStep::capturing);
    resetRun();
    m_screenshotService->stop();
    m_captureTask.replace(
        fdn::mainExecutor(),
        [self = QPointer(this), service = m_screenshotService](std::stop_token token) -> QCoro::Task<void> {
            const auto started = [self] {
                if (!self)
                    return;
                self->setStep(ScreenshotDemoStep::reading);
                self->setHasCompletedDemo(true);
            };
            const auto ended = [self] {
                if (self && self->m_step == ScreenshotDemoStep::reading)
                    self->setStep(ScreenshotDemoStep::finished);
            };
            const OnboardingScreenshotResult result = co_await service->captureAndRead(started, ended);
            if (token.stop_requested() || !self)
                co_return;
            switch (result) {
            case OnboardingScreenshotResult::success:
                break;
            case OnboardingScreenshotResult::failed:
                self->setStep(ScreenshotDemoStep::failed);
                break;
            case OnboardingScreenshotResult::cancelled:
                self->setStep(ScreenshotDemoStep::ready);
                break;
            case OnboardingScreenshotResult::shortcutUnavailable:
                self->setStep(ScreenshotDemoStep::failed);
                self->setHasCompletedDemo(true);
                break;
            }
        });
}

void OnboardingScreenshotDemoNodeViewModel::startSpeechObserver()
{
    m_speechTask.cancel();
    auto states = std::make_shared<fdn::AsyncStream<SpeechState>>(m_readingService->speechStates());
    m_speechTask.replace(
        fdn::mainExecutor(), [self = QPointer(this), states](std::stop_token token) -> QCoro::Task<void> {
            auto highlight = [](OnboardingScreenshotDemoNodeViewModel& model, const SpeechState& state) {
                const auto* playing = std::get_if<SpeechState::Playing>(&state.value);
                if (!playing) {
                    model.setHighlightedWordRange(std::nullopt);
                    return;
                }
                if (!playing->wordIndex || !playing->word || model.m_lastHandledWordIndex == playing->wordIndex)
                    return;
                model.m_lastHandledWordIndex = playing->wordIndex;
                model.highlightSpokenWord(*playing->word);
            };
            co_await fdn::forEachWhileAlive(self, std::move(*states), token, highlight);
        });
}

void OnboardingScreenshotDemoNodeViewModel::highlightSpokenWord(const QString& word)
{
    const QString spoken = normalizedWord(word);
    if (spoken.isEmpty()) {
        setHighlightedWordRange(std::nullopt);
        return;
    }
    for (qsizetype i = m_matchCursor; i < m_sampleTextWords.size(); ++i) {
        const TokenizedWord& candidate = m_sampleTextWords.at(i);
        if (candidate.location < 0 || normalizedWord(candidate.text) != spoken)
            continue;
        setHighlightedWordRange(TextSpan{candidate.location, candidate.location + candidate.length});
        m_matchCursor = i + 1;
        return;
    }
    setHighlightedWordRange(std::nullopt);
}

void OnboardingScreenshotDemoNodeViewModel::setStep(ScreenshotDemoStep step)
{
    if (m_step == step)
        return;
    m_step = step;
    Q_EMIT stepChanged();
}

void OnboardingScreenshotDemoNodeViewModel::setShortcutPressed(bool pressed)
{
    if (m_isShortcutPressed == pressed)
        return;
    m_isShortcutPressed = pressed;
    Q_EMIT isShortcutPressedChanged();
}

void OnboardingScreenshotDemoNodeViewModel::setHasCompletedDemo(bool completed)
{
    if (m_hasCompletedDemo == completed)
        return;
    m_hasCompletedDemo = completed;
    Q_EMIT hasCompletedDemoChanged();
}

void OnboardingScreenshotDemoNodeViewModel::setHighlightedWordRange(std::optional<TextSpan> span)
{
    if (m_highlightedWordRange == span)
        return;
    m_highlightedWordRange = span;
    Q_EMIT highlightedWordRangeChanged();
}

} // namespace OnboardingFlow
