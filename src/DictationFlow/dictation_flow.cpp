#include "DictationFlow/dictation_flow.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

namespace DictationFlow {

DictationFlow::DictationFlow(Services services)
    : m_state(std::make_shared<DictationFlowState>())
    , m_settingsState(std::make_shared<DictationSettingsState>())
    , m_services(std::move(services))
{
    auto [stream, continuation] = fdn::makeStream<DictationFlowAction>(fdn::Buffering::unbounded());
    m_actions = std::move(stream);
    m_actionsContinuation = continuation;
    m_mainPageViewModel = std::make_unique<DictationMainPageViewModel>(
        m_settingsState, continuation,
        DictationMainPageViewModel::Services{m_services.audio, m_services.settings, m_services.analytics});
    m_dictionaryPageViewModel = std::make_unique<DictationDictionaryViewModel>(m_services.dictionary,
                                                                               m_services.analytics);
}

DictationFlow::~DictationFlow()
{
    m_alive.reset();
    m_bindTask.cancel();
    m_actionsContinuation.finish();
}

void DictationFlow::start()
{
    if (m_bindTask.isValid())
        return;
    m_services.stats->loadStats(m_state);
    m_bindTask = fdn::spawn(fdn::mainExecutor(),
                            [alive = std::weak_ptr<bool>(m_alive), services = m_services,
                             settingsState = m_settingsState](std::stop_token stop) {
        return bind(alive, std::move(stop), services, settingsState);
    });
}

QCoro::Task<void> DictationFlow::bind(std::weak_ptr<bool> alive, std::stop_token stop, Services services,
                                      std::shared_ptr<DictationSettingsState> settingsState)
{
    const auto gone = [&] { return alive.expired() || stop.stop_requested(); };
    if (gone())
        co_return;
    co_await services.settings->loadSettings(settingsState);
    if (gone())
        co_return;
    const std::optional<QString> previousUID = settingsState->microphoneDeviceUID();
    co_await services.audio->refreshDevices(settingsState);
    if (gone())
        co_return;
    const std::optional<QString> currentUID = settingsState->microphoneDeviceUID();
    if (currentUID != previousUID)
        co_await services.settings->setMicrophoneDeviceUID(currentUID,
                                                           DictationMicrophoneSelectionSource::automaticBinding);
}

void DictationFlow::updateHeroShortcuts(const QStringList& keys, bool sameKey)
{
    m_state->setHeroShortcutKeys(keys);
    m_state->setHeroShortcutsSameKey(sameKey);
}

QCoro::Task<bool> DictationFlow::selectMicrophone(std::optional<QString> uid)
{
    return m_mainPageViewModel->selectMicrophone(std::move(uid), false);
}

QQuickItem* DictationFlow::createMainPage(QQmlEngine& engine) const
{
    static const QUrl page(QStringLiteral("qrc:/qt-project.org/imports/Vorela/DictationFlow/DictationMainPage.qml"));
    return createPage(engine, page,
                      {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(m_mainPageViewModel.get())},
                       {QStringLiteral("flowState"), QVariant::fromValue<QObject*>(m_state.get())}},
                      "Dictation page could not be built");
}

QQuickItem* DictationFlow::createDictionaryPage(QQmlEngine& engine) const
{
    static const QUrl page(
        QStringLiteral("qrc:/qt-project.org/imports/Vorela/DictationFlow/DictationDictionaryPage.qml"));
    return createPage(engine, page,
                      {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(m_dictionaryPageViewModel.get())}},
                      "Dictionary page could not be built");
}

QQuickItem* DictationFlow::createPage(QQmlEngine& engine, const QUrl& url, const QVariantMap& properties,
                                      const char* failure) const
{
    QQmlComponent component(&engine, url);
    // Creating from a component that failed to load crashes in Qt 6.4.
    QObject* made = component.status() == QQmlComponent::Ready ? component.createWithInitialProperties(properties)
                                                               : nullptr;
    auto* item = qobject_cast<QQuickItem*>(made);
    if (!item) {
        delete made;
        m_logger.error(QString::fromLatin1(failure), {{"error", component.errorString()}});
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    return item;
}

} // namespace DictationFlow
