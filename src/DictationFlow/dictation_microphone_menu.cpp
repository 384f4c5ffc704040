#include "DictationFlow/dictation_microphone_menu.h"

#include "DictationFlow/dictation_flow_strings.h"

namespace DictationFlow {

bool MicrophoneMenuCoordinator::rebuildIfNeeded(const MicrophoneMenuSignature& signature,
                                                const QString& savedUnavailableTitle)
{
    if (m_lastSignature == signature)
        return false;
    m_isSyncing = true;
    m_items.clear();
    m_items.append({signature.displayName, std::nullopt, true});
    const auto listed = [&](const QString& uid) {
        return std::any_of(signature.devices.begin(), signature.devices.end(),
                           [&](const DictationAudioDevice& device) { return device.id == uid; });
    };
    if (signature.selectedUID && !listed(*signature.selectedUID))
        m_items.append({savedUnavailableTitle, signature.selectedUID, false});
    for (const DictationAudioDevice& device : signature.devices)
        m_items.append({device.name, device.id, true});
    m_selectedIndex = 0;
    if (signature.selectedUID) {
        for (int i = 0; i < m_items.size(); ++i) {
            if (m_items[i].uid == signature.selectedUID) {
                m_selectedIndex = i;
                break;
            }
        }
    }
    m_isSyncing = false;
    m_lastSignature = signature;
    return true;
}

void MicrophoneMenuCoordinator::selectionChanged(int index)
{
    if (m_isSyncing || index < 0 || index >= m_items.size())
        return;
    if (m_host.onSelectionChanged)
        m_host.onSelectionChanged(m_items[index].uid);
}

void MicrophoneMenuCoordinator::update(const std::optional<QUuid>& openRequestID, bool enabled)
{
    if (!enabled) {
        m_pendingOpenRequestID.reset();
        return;
    }
    if (!openRequestID || openRequestID == m_pendingOpenRequestID || openRequestID == m_handledOpenRequestID)
        return;
    m_pendingOpenRequestID = openRequestID;
    m_openTask.cancel();
    m_openTask = fdn::spawn(fdn::mainExecutor(), [weak = weak_from_this(), id = *openRequestID, &clock = m_clock] {
        return performOpen(weak, id, clock);
    });
}

QCoro::Task<void> MicrophoneMenuCoordinator::performOpen(std::weak_ptr<MicrophoneMenuCoordinator> weak, QUuid id,
                                                         fdn::Clock& clock)
{
    int retriesLeft = openRetries;
    for (;;) {
        {
            const auto self = weak.lock();
            if (!self || self->m_pendingOpenRequestID != id)
                co_return;
            if (!self->m_host.isShownInWindow) {
                self->completeOpenRequest(id);
                co_return;
            }
            if (self->m_host.isShownInWindow()) {
                if (self->m_host.openMenu)
                    self->m_host.openMenu();
                self->completeOpenRequest(id);
                co_return;
            }
            if (retriesLeft < 1) {
                self->completeOpenRequest(id);
                co_return;
            }
        }
        --retriesLeft;
        co_await clock.sleep(openRetryDelay);
    }
}

void MicrophoneMenuCoordinator::completeOpenRequest(const QUuid& id)
{
    if (m_pendingOpenRequestID != id)
        return;
    m_pendingOpenRequestID.reset();
    m_handledOpenRequestID = id;
    if (m_host.onOpenRequestHandled)
        m_host.onOpenRequestHandled(id);
}

DictationMicrophoneMenu::DictationMicrophoneMenu(fdn::Clock& clock, QObject* parent)
    : QAbstractListModel(parent)
    , m_coordinator(std::make_shared<MicrophoneMenuCoordinator>(clock))
{
    auto& host = m_coordinator->host();
    host.isShownInWindow = [this] { return m_shownInWindow; };
    host.openMenu = [this] { Q_EMIT openMenuRequested(); };
    host.onSelectionChanged = [this](std::optional<QString> uid) {
        if (!m_viewModel)
            return;
        fdn::spawn(
            fdn::mainExecutor(),
            [viewModel = m_viewModel, uid = std::move(uid), restart = m_restartsMonitoring]() -> QCoro::Task<void> {
                if (viewModel)
                    co_await viewModel->selectMicrophone(uid, restart);
            });
    };
    host.onOpenRequestHandled = [this](QUuid id) {
        if (m_viewModel)
            m_viewModel->microphonePickerRevealHandled(id);
    };
    connect(this, &DictationMicrophoneMenu::shownInWindowChanged, this, &DictationMicrophoneMenu::refresh);
    connect(this, &DictationMicrophoneMenu::followsOpenRequestsChanged, this, &DictationMicrophoneMenu::refresh);
}

int DictationMicrophoneMenu::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_coordinator->items().size());
}

QVariant DictationMicrophoneMenu::data(const QModelIndex& index, int role) const
{
    const auto& items = m_coordinator->items();
    if (!index.isValid() || index.row() >= items.size())
        return {};
    const MicrophoneMenuItem& item = items[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return item.title;
    case ItemEnabledRole:
        return item.enabled;
    default:
        return {};
    }
}

QHash<int, QByteArray> DictationMicrophoneMenu::roleNames() const
{
    return {{TitleRole, "title"}, {ItemEnabledRole, "itemEnabled"}};
}

void DictationMicrophoneMenu::setViewModel(DictationMainPageViewModel* viewModel)
{
    if (m_viewModel == viewModel)
        return;
    for (const auto& connection : m_connections)
        disconnect(connection);
    m_connections.clear();
    m_viewModel = viewModel;
    if (viewModel) {
        DictationSettingsState* state = viewModel->settingsState().get();
        m_connections = {
            connect(state, &DictationSettingsState::autoDetectedDeviceTextChanged, this,
                    &DictationMicrophoneMenu::refresh),
            connect(state, &DictationSettingsState::selectableDevicesChanged, this, &DictationMicrophoneMenu::refresh),
            connect(state, &DictationSettingsState::microphoneDeviceUIDChanged, this,
                    &DictationMicrophoneMenu::refresh),
            connect(viewModel, &DictationMainPageViewModel::pendingMicrophonePickerRevealIDChanged, this,
                    &DictationMicrophoneMenu::refresh),
        };
    }
    refresh();
    Q_EMIT viewModelChanged();
}

void DictationMicrophoneMenu::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    refresh();
    Q_EMIT enabledChanged();
}

void DictationMicrophoneMenu::refresh()
{
    if (!m_viewModel)
        return;
    const DictationSettingsState& state = *m_viewModel->settingsState();
    const MicrophoneMenuSignature signature{state.autoDetectedDeviceText(), state.microphoneDeviceUID(),
                                            state.selectableDevices()};
    if (m_coordinator->needsRebuild(signature)) {
        beginResetModel();
        m_coordinator->rebuildIfNeeded(signature,
                                       dictationString(QStringLiteral("dictation.microphone.savedUnavailable")));
        endResetModel();
        Q_EMIT currentIndexChanged();
    }
    m_coordinator->update(
        m_followsOpenRequests ? m_viewModel->pendingMicrophonePickerRevealID() : std::optional<QUuid>{}, m_enabled);
}

} // namespace DictationFlow
