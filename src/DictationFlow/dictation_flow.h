#pragma once
// The dictation module's root. The application makes one with its five services, calls start()
// at once and reads `actions` in a main-thread task; the root owns the two state objects, the
// main page's view model and the writer end of the action stream, and builds the Dictation page
// for whoever hosts it. Main thread.

#include "DictationFlow/dictation_dictionary_view_model.h"
#include "DictationFlow/dictation_flow_state.h"
#include "DictationFlow/dictation_main_page_view_model.h"
#include "DictationFlow/dictation_service_contracts.h"
#include "DictationFlow/dictation_settings_state.h"
#include "Foundation/log.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>
#include <optional>

class QQmlEngine;
class QQuickItem;

namespace DictationFlow {

class DictationFlow final
{
public:
    struct Services
    {
        std::shared_ptr<DictationAudioServiceType> audio;
        std::shared_ptr<DictationSettingsServiceType> settings;
        std::shared_ptr<DictationDictionaryServiceType> dictionary;
        std::shared_ptr<DictationAnalyticsService> analytics;
        std::shared_ptr<DictationStatsServiceType> stats;
    };

    // Calls no service.
    explicit DictationFlow(Services services);
    // Cancels an unfinished start-up and ends the action stream.
    ~DictationFlow();
    DictationFlow(const DictationFlow&) = delete;
    DictationFlow& operator=(const DictationFlow&) = delete;

    // Once per flow: hands the totals to the stats service, then loads the stored settings,
    // refreshes the devices and stores a microphone the audio service bound by itself.
    void start();
    bool isStarted() const { return m_bindTask.isValid(); }
    // The one reader of what the module asks of its host; it ends when the flow goes.
    fdn::AsyncStream<DictationFlowAction>& actions() { return m_actions; }

    void updateHeroShortcuts(const QStringList& keys, bool sameKey);
    QCoro::Task<bool> selectMicrophone(std::optional<QString> uid);
    void requestMicrophonePickerReveal() { m_mainPageViewModel->requestMicrophonePickerReveal(); }
    void requestHistoryScroll() { m_mainPageViewModel->requestHistoryScroll(); }

    // The Dictation page bound to the view model and the totals, for the host to place; the flow
    // must outlive it. Null when the page cannot be built (the component's errors are logged).
    QQuickItem* createMainPage(QQmlEngine& engine) const;
    // The Dictionary page over its view model; the same terms.
    QQuickItem* createDictionaryPage(QQmlEngine& engine) const;

    const std::shared_ptr<DictationFlowState>& state() const { return m_state; }
    const std::shared_ptr<DictationSettingsState>& settingsState() const { return m_settingsState; }
    DictationMainPageViewModel& mainPageViewModel() const { return *m_mainPageViewModel; }
    // The Dictionary page's state, over the dictionary and analytics services.
    DictationDictionaryViewModel& dictionaryPageViewModel() const { return *m_dictionaryPageViewModel; }
    const Services& services() const { return m_services; }

private:
    QQuickItem* createPage(QQmlEngine& engine, const QUrl& url, const QVariantMap& properties,
                           const char* failure) const;
    static QCoro::Task<void> bind(std::weak_ptr<bool> alive, std::stop_token stop, Services services,
                                  std::shared_ptr<DictationSettingsState> settingsState);

    fdn::Logger m_logger{QStringLiteral("DictationFlow.DictationFlow")};
    fdn::AsyncStream<DictationFlowAction> m_actions;
    fdn::StreamContinuation<DictationFlowAction> m_actionsContinuation;
    std::shared_ptr<DictationFlowState> m_state;
    std::shared_ptr<DictationSettingsState> m_settingsState;
    Services m_services;
    std::unique_ptr<DictationMainPageViewModel> m_mainPageViewModel;
    std::unique_ptr<DictationDictionaryViewModel> m_dictionaryPageViewModel;
    // Tells the start-up task that the flow is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    fdn::TaskHandle<void> m_bindTask;
};

} // namespace DictationFlow
