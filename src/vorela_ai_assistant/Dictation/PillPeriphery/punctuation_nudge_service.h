#pragma once
// After dictated text is in, users often fix its punctuation by hand. The nudge watches those
// live corrections and, once a burst of edits has settled, tells a user who typed or swapped a
// comma, period, exclamation or question mark to say it instead: at most once per dictation
// session and three times per user ever (the count is kept in the user defaults file, so it
// survives restarts). Main thread.

#include "Dictation/Contracts/EditCapture/edit_capture_values.h"

#include "AppUI/panel_form.h"
#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"
#include "Foundation/user_defaults.h"

#include <QChar>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace DictationFlow {
class PillToastPanel;
}

namespace vorela {

class AppObservability;

// The spoken word of a punctuation mark ("," → "comma", "." → "period", "!" → "exclamation",
// "?" → "question mark"); none for any other character.
std::optional<QString> spokenPunctuationWord(QChar symbol);
// The first punctuation mark an edit that only added marks and white space added; none when it
// removed or changed anything, or added anything else.
std::optional<QChar> insertedPunctuation(const QString& before, const QString& after);
// The mark that replaced exactly one other mark; none between two digits (a decimal or
// thousands separator).
std::optional<QChar> replacedPunctuation(const QString& before, const QString& after);
// "Next time, just say "comma" while dictating."; none for a character without a spoken word.
std::optional<QString> punctuationNudgeMessage(QChar symbol);

class PunctuationNudgePresenting
{
public:
    virtual ~PunctuationNudgePresenting() = default;
    virtual void present(const QString& message) = 0;
};

// The nudge in the pill's toast panel, made on first use, for 5 seconds.
class PunctuationNudgeToastPresenter final : public PunctuationNudgePresenting,
                                             public std::enable_shared_from_this<PunctuationNudgeToastPresenter>
{
public:
    static constexpr std::chrono::seconds displayDuration{5};

    explicit PunctuationNudgeToastPresenter(AppUI::PanelForm::Services forms);
    ~PunctuationNudgeToastPresenter() override;

    void present(const QString& message) override;

    // Null before the first nudge.
    DictationFlow::PillToastPanel* panel() const { return m_panel.get(); }

private:
    void dismiss();

    AppUI::PanelForm::Services m_forms;
    std::unique_ptr<DictationFlow::PillToastPanel> m_panel;
};

class PunctuationNudgeService final : public std::enable_shared_from_this<PunctuationNudgeService>
{
public:
    static constexpr int defaultSettleDebounceMs = 1500;
    static constexpr int defaultLifetimeCap = 3;

    struct Dependencies
    {
        // Called once per start; the edit capture ends the previous stream when it makes one.
        std::function<fdn::AsyncStream<LiveEdit>()> liveEditStreamFactory;
        std::shared_ptr<PunctuationNudgePresenting> presenter;
        std::shared_ptr<AppObservability> observability;
        // The signed-in user's id; none when nobody is signed in.
        std::function<std::optional<QString>()> userIdProvider;
        // Required: where the per-user count is kept, the application's own settings store.
        std::shared_ptr<fdn::UserDefaults> defaults;
        int settleDebounceMs = defaultSettleDebounceMs;
        int lifetimeCap = defaultLifetimeCap;
        // The settle wait runs on it; it must outlive the service.
        fdn::Clock* clock = &fdn::defaultClock();
    };

    static std::shared_ptr<PunctuationNudgeService> create(Dependencies dependencies);

    void startObserving();
    void stopObserving();

    bool isObserving() const { return m_isObserving; }
    // "punctuationNudgeShownCount." + the user id, or "anonymous".
    static QString countKey(const std::optional<QString>& userId);

private:
    explicit PunctuationNudgeService(Dependencies dependencies);

    static QCoro::Task<void> consume(std::weak_ptr<PunctuationNudgeService> weak,
                                     std::shared_ptr<fdn::AsyncStream<LiveEdit>> stream, std::stop_token stop);
    void settle(LiveEdit edit);
    void evaluate(const LiveEdit& edit);
    fdn::UserDefaults& defaults();

    Dependencies m_deps;
    fdn::Logger m_logger;
    bool m_isObserving = false;
    fdn::TaskSlot m_consumerTask;
    fdn::TaskSlot m_settleTask;
    QSet<QString> m_nudgedSessionKeys;
};

} // namespace vorela
