#pragma once
// The screenshot-to-speech practice: the screenshot shortcut captures the screen, its text is
// recognised and read through the screenshot service, and the spoken word is found, in reading
// order, among the words of our own sample text and highlighted there (the recognised text's
// offsets are never used). Main thread; every task holds the model weakly.

#include "OnboardingFlow/Screens/listening_demo_step.h"
#include "OnboardingFlow/flow_session_state.h"
#include "OnboardingFlow/onboarding_analytics.h"
#include "OnboardingFlow/onboarding_services.h"

#include "Foundation/task.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace OnboardingFlow {

enum class ScreenshotDemoStep { ready, capturing, reading, finished, failed };

// "ready", "capturing", "reading", "finished", "failed".
QString caseName(ScreenshotDemoStep step);

class OnboardingScreenshotDemoNodeViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString step READ stepName NOTIFY stepChanged)
    Q_PROPERTY(bool isShortcutPressed READ isShortcutPressed NOTIFY isShortcutPressedChanged)
    Q_PROPERTY(bool hasCompletedDemo READ hasCompletedDemo NOTIFY hasCompletedDemoChanged)
    Q_PROPERTY(bool hasPreviouslyCompleted READ hasPreviouslyCompleted CONSTANT)
    Q_PROPERTY(QString sampleText READ sampleText CONSTANT)
    // Start -1: no spoken word.
    Q_PROPERTY(int wordHighlightStart READ wordHighlightStart NOTIFY highlightedWordRangeChanged)
    Q_PROPERTY(int wordHighlightLength READ wordHighlightLength NOTIFY highlightedWordRangeChanged)
    // The screenshot combination's display parts; empty while none is set.
    Q_PROPERTY(QStringList shortcutKeys READ shortcutKeys NOTIFY currentSettingChanged)
    // In place of the keys where none set the shortcut off in this session: the command to bind.
    Q_PROPERTY(QString bindText READ bindText NOTIFY currentSettingChanged)

public:
    // One word of the sample text: its characters between white space, and where it stands (in
    // UTF-16 units; location -1 when it was not found).
    struct TokenizedWord
    {
        QString text;
        qsizetype location = -1;
        qsizetype length = 0;
        friend bool operator==(const TokenizedWord&, const TokenizedWord&) = default;
    };

    static QList<TokenizedWord> makeSampleWords(const QString& text);
    // Lower case, letters and numbers kept, each dash one "-", everything else dropped.
    static QString normalizedWord(const QString& word);

    OnboardingScreenshotDemoNodeViewModel(OnboardingAnalyticsContext analytics,
                                          std::function<void(NodeFinishResult)> onFinish,
                                          std::shared_ptr<OnboardingShortcutService> shortcutService,
                                          std::shared_ptr<OnboardingScreenshotService> screenshotService,
                                          std::shared_ptr<OnboardingReadingService> readingService,
                                          bool hasPreviouslyCompleted, QString sampleText, QObject* parent = nullptr);
    ~OnboardingScreenshotDemoNodeViewModel() override;

    ScreenshotDemoStep step() const { return m_step; }
    QString stepName() const { return caseName(m_step); }
    bool isShortcutPressed() const { return m_isShortcutPressed; }
    bool hasCompletedDemo() const { return m_hasCompletedDemo; }
    bool hasPreviouslyCompleted() const { return m_hasPreviouslyCompleted; }
    const QString& sampleText() const { return m_sampleText; }
    const QList<TokenizedWord>& sampleTextWords() const { return m_sampleTextWords; }
    std::optional<TextSpan> highlightedWordRange() const { return m_highlightedWordRange; }
    int wordHighlightStart() const;
    int wordHighlightLength() const;
    // None until loaded, and when the user has no screenshot combination.
    const std::optional<ShortcutsKit::ShortcutSetting>& currentSetting() const { return m_currentSetting; }
    QStringList shortcutKeys() const;
    QString bindText() const;

    // Resets the demo and starts listening at once; the setting loads in a task of its own.
    Q_INVOKABLE void onAppear();
    Q_INVOKABLE void onDisappear();
    // Continue: the result, then the node finishes.
    Q_INVOKABLE void finish();
    // The Retry link: back to waiting for the shortcut, nothing else reset.
    Q_INVOKABLE void retry();

    fdn::AnyTask settingLoad() const { return m_settingTask.current(); }

Q_SIGNALS:
    void stepChanged();
    void isShortcutPressedChanged();
    void hasCompletedDemoChanged();
    void highlightedWordRangeChanged();
    void currentSettingChanged();

private:
    void startShortcutListener();
    void startSpeechObserver();
    void startCapture();
    // The release or tap of a press starts its capture; the press's other one is dropped.
    void captureForPress(const QDateTime& origin);
    void highlightSpokenWord(const QString& word);
    void resetRun();

    void setStep(ScreenshotDemoStep step);
    void setShortcutPressed(bool pressed);
    void setHasCompletedDemo(bool completed);
    void setHighlightedWordRange(std::optional<TextSpan> span);

    ScreenshotDemoStep m_step = ScreenshotDemoStep::ready;
    bool m_isShortcutPressed = false;
    bool m_hasCompletedDemo = false;
    bool m_hasPreviouslyCompleted;
    QString m_sampleText;
    std::optional<TextSpan> m_highlightedWordRange;
    QList<TokenizedWord> m_sampleTextWords;
    qsizetype m_matchCursor = 0;
    std::optional<std::int64_t> m_lastHandledWordIndex;
    // One press ends in a hold's end and then a tap, both from its key-down: one capture.
    std::optional<QDateTime> m_lastCaptureOrigin;
    std::function<void(NodeFinishResult)> m_onFinish;
    OnboardingAnalyticsContext m_analytics;
    std::shared_ptr<OnboardingShortcutService> m_shortcutService;
    std::shared_ptr<OnboardingScreenshotService> m_screenshotService;
    std::shared_ptr<OnboardingReadingService> m_readingService;
    std::optional<ShortcutsKit::ShortcutSetting> m_currentSetting;
    fdn::TaskSlot m_settingTask;
    fdn::TaskSlot m_shortcutTask;
    fdn::TaskSlot m_captureTask;
    fdn::TaskSlot m_speechTask;
};

} // namespace OnboardingFlow
