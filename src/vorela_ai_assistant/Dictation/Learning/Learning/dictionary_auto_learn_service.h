#pragma once
// Closes the loop from corrections to the dictionary: while observing, every edit capture goes to
// the learning service and every word learned is shown, one at a time, in a toast beside the pill
// with an Undo; words the outbox delivers later are shown too, but only while the account that
// dictated them is signed in. Main thread.

#include "AuthenticationModule/current_user_interactor.h"
#include "Database/database_accessor.h"
#include "Dictation/Learning/Learning/dictionary_learning_service.h"
#include "Dictation/Learning/Learning/edit_analysis_outbox.h"
#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QList>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class AnalyticsService;

// Where edit captures come from: the front service of edit capture.
class EditCaptureStreamSource
{
public:
    virtual ~EditCaptureStreamSource() = default;
    // A new stream of captures; any earlier stream finishes.
    virtual fdn::AsyncStream<EditCapture> makeEditCaptureStream() = 0;
    // Forgets the per-session routes and the active route and disarms both pipelines silently.
    virtual void forgetRoutesAndDisarmSilently() = 0;
};

// The toast beside the pill that says a word was added to the dictionary.
class LearnedWordToast
{
public:
    virtual ~LearnedWordToast() = default;
    // Undo and dismiss reach the service through these; set once, when the toast is made.
    virtual void setActions(std::function<void()> undo, std::function<void()> dismiss) = 0;
    // Sets the word, places the toast next to the pill and fades it in.
    virtual void present(const QString& word) = 0;
    virtual void fadeOut() = 0;
};

class DictionaryAutoLearnService final : public std::enable_shared_from_this<DictionaryAutoLearnService>
{
public:
    static constexpr std::chrono::milliseconds kToastCountdown{5000};
    static constexpr std::chrono::milliseconds kNextEntryGap{300};

    struct Dependencies
    {
        std::shared_ptr<EditCaptureStreamSource> dictationEditCaptureService;
        std::shared_ptr<DictionaryLearningService> dictionaryLearningService;
        std::shared_ptr<DatabaseAccessor> databaseAccessor;
        std::shared_ptr<AnalyticsService> analyticsService;
        // Undo reaches analytics only when a write key is configured.
        bool analyticsWriteKeyConfigured = false;
        std::shared_ptr<EditAnalysisOutbox> editAnalysisOutbox;
        std::shared_ptr<AuthenticationModule::CurrentUserInteractor> currentUser;
        // Made on first use, then kept. Without one (or when it makes none) words are still
        // learned, only not shown.
        std::function<std::unique_ptr<LearnedWordToast>()> makeToast;
        // Times the toasts; the system clock when null.
        fdn::Clock* clock = nullptr;
    };

    using DeleteOverride = std::function<QCoro::Task<void>(QUuid)>;
    using PresentOverride = std::function<void(const DictionaryLearnedEntry&)>;
    using OwnerValidator = std::function<bool(const std::optional<QString>& ownerHash)>;

    static std::shared_ptr<DictionaryAutoLearnService> create(Dependencies dependencies);

    DeleteOverride deleteLearnedEntryOverride;
    PresentOverride presentLearnedEntryOverride;
    OwnerValidator deferredOwnerValidatorOverride;

    void startObserving();
    void stopObserving();
    // From the outbox, for words of jobs delivered apart from a waiting enqueue.
    void handleDeferredDelivery(QList<DictionaryLearnedEntry> entries, std::optional<QString> ownerHash);
    void toastUndo();
    void toastDismiss();

    // The handler the outbox is given: holds the service weakly, hops to the main thread.
    static EditAnalysisOutbox::DeferredDeliveryHandler deferredDeliveryHandler(
        std::weak_ptr<DictionaryAutoLearnService> service);

    bool isObserving() const { return m_isObserving; }
    std::optional<DictionaryLearnedEntry> currentEntry() const { return m_currentEntry; }
    qsizetype queuedCount() const { return m_queue.size(); }

private:
    struct DeferredDelivery
    {
        QList<DictionaryLearnedEntry> entries;
        std::optional<QString> ownerUserHash;
    };

    explicit DictionaryAutoLearnService(Dependencies dependencies);

    static QCoro::Task<void> captureLoop(std::weak_ptr<DictionaryAutoLearnService> weak,
                                         std::shared_ptr<fdn::AsyncStream<EditCapture>> stream,
                                         std::shared_ptr<DictionaryLearningService> learning, std::stop_token stop);
    static QCoro::Task<void> undoEntry(std::weak_ptr<DictionaryAutoLearnService> weak, DictionaryLearnedEntry entry);

    bool ownerIsSignedIn(const std::optional<QString>& ownerHash) const;
    bool keepsCaptureEntries(const EditCapture& capture) const;
    void flushDeferredDeliveries();
    void offer(const DictionaryLearnedEntry& entry);
    void show(const DictionaryLearnedEntry& entry);
    void advance();
    void clearPresentation();
    // Null when there is no toast to show words in.
    LearnedWordToast* toast();

    Dependencies m_deps;
    fdn::Logger m_logger;
    bool m_isObserving = false;
    fdn::TaskSlot m_consumerTask;
    std::unique_ptr<LearnedWordToast> m_panel;
    std::optional<DictionaryLearnedEntry> m_currentEntry;
    QList<DictionaryLearnedEntry> m_queue;
    QList<DeferredDelivery> m_deferredDeliveryBuffer;
    bool m_isDeferredPresentationActive = false;
    fdn::TaskSlot m_nextEntryTask;
    fdn::TaskSlot m_countdown;
};

} // namespace vorela
