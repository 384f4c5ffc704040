#pragma once
// The microphone pop-up's logic. `MicrophoneMenuCoordinator` builds the items (the automatic
// choice, a saved microphone that is gone, then every device), rebuilds them only when what they
// are built from changes, reports the user's choice and performs each open request once, waiting
// up to about half a second for the pop-up to be on screen. `DictationMicrophoneMenu` is its QML
// model, fed from the page's view model. Main thread.

#include "DictationFlow/dictation_main_page_view_model.h"
#include "DictationFlow/dictation_setting_value_types.h"
#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace DictationFlow {

struct MicrophoneMenuItem
{
    QString title;
    // Absent for the automatic choice.
    std::optional<QString> uid;
    bool enabled = true;

    friend bool operator==(const MicrophoneMenuItem&, const MicrophoneMenuItem&) = default;
};

// What the current items were built from.
struct MicrophoneMenuSignature
{
    QString displayName;
    std::optional<QString> selectedUID;
    QList<DictationAudioDevice> devices;

    friend bool operator==(const MicrophoneMenuSignature&, const MicrophoneMenuSignature&) = default;
};

class MicrophoneMenuCoordinator final : public std::enable_shared_from_this<MicrophoneMenuCoordinator>
{
public:
    static constexpr int openRetries = 10;
    static constexpr std::chrono::milliseconds openRetryDelay{50};

    struct Host
    {
        // Whether the pop-up is visible in a visible window; unset once the pop-up is gone.
        std::function<bool()> isShownInWindow;
        // Brings the window forward and opens the pop-up.
        std::function<void()> openMenu;
        std::function<void(std::optional<QString>)> onSelectionChanged;
        std::function<void(QUuid)> onOpenRequestHandled;
    };

    explicit MicrophoneMenuCoordinator(fdn::Clock& clock = fdn::defaultClock()) : m_clock(clock) {}
    ~MicrophoneMenuCoordinator() { m_openTask.cancel(); }

    Host& host() { return m_host; }
    bool needsRebuild(const MicrophoneMenuSignature& signature) const { return m_lastSignature != signature; }
    // True when the items were rebuilt; an equal signature leaves them and the selection alone.
    bool rebuildIfNeeded(const MicrophoneMenuSignature& signature, const QString& savedUnavailableTitle);
    const QList<MicrophoneMenuItem>& items() const { return m_items; }
    int selectedIndex() const { return m_selectedIndex; }
    // The user picked the item at `index`; ignored while the items are being rebuilt.
    void selectionChanged(int index);
    // Performs a fresh open request once while enabled; a disabled pop-up drops the pending one
    // (its sender still holds it and it is performed once enabled).
    void update(const std::optional<QUuid>& openRequestID, bool enabled);
    const std::optional<QUuid>& pendingOpenRequestID() const { return m_pendingOpenRequestID; }

private:
    static QCoro::Task<void> performOpen(std::weak_ptr<MicrophoneMenuCoordinator> weak, QUuid id, fdn::Clock& clock);
    void completeOpenRequest(const QUuid& id);

    fdn::Clock& m_clock;
    Host m_host;
    QList<MicrophoneMenuItem> m_items;
    int m_selectedIndex = 0;
    std::optional<MicrophoneMenuSignature> m_lastSignature;
    bool m_isSyncing = false;
    std::optional<QUuid> m_pendingOpenRequestID;
    // A request is performed once, even when its sender keeps posting it.
    std::optional<QUuid> m_handledOpenRequestID;
    fdn::TaskHandle<void> m_openTask;
};

// The items for a ComboBox (roles "title" and "itemEnabled"), following the view model's settings
// state. The settings section's pop-up follows the view model's open requests; the check card's
// does not and restarts level monitoring around a switch.
class DictationMicrophoneMenu : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        DictationFlow::DictationMainPageViewModel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    Q_PROPERTY(bool followsOpenRequests MEMBER m_followsOpenRequests NOTIFY followsOpenRequestsChanged)
    Q_PROPERTY(bool restartsMonitoring MEMBER m_restartsMonitoring NOTIFY restartsMonitoringChanged)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)
    // Written by the pop-up: it and its window are visible.
    Q_PROPERTY(bool shownInWindow MEMBER m_shownInWindow NOTIFY shownInWindowChanged)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY currentIndexChanged)

public:
    enum Role { TitleRole = Qt::UserRole + 1, ItemEnabledRole };

    explicit DictationMicrophoneMenu(QObject* parent = nullptr) : DictationMicrophoneMenu(fdn::defaultClock(), parent)
    {
    }
    DictationMicrophoneMenu(fdn::Clock& clock, QObject* parent);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    DictationMainPageViewModel* viewModel() const { return m_viewModel; }
    void setViewModel(DictationMainPageViewModel* viewModel);
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    int currentIndex() const { return m_coordinator->selectedIndex(); }
    const MicrophoneMenuCoordinator& coordinator() const { return *m_coordinator; }

    // The user activated the item at `index`.
    Q_INVOKABLE void choose(int index) { m_coordinator->selectionChanged(index); }

Q_SIGNALS:
    void viewModelChanged();
    void followsOpenRequestsChanged();
    void restartsMonitoringChanged();
    void enabledChanged();
    void shownInWindowChanged();
    void currentIndexChanged();
    // Open the pop-up now (its window brought forward first).
    void openMenuRequested();

private:
    void refresh();

    std::shared_ptr<MicrophoneMenuCoordinator> m_coordinator;
    QPointer<DictationMainPageViewModel> m_viewModel;
    QList<QMetaObject::Connection> m_connections;
    bool m_followsOpenRequests = false;
    bool m_restartsMonitoring = false;
    bool m_enabled = true;
    bool m_shownInWindow = false;
};

} // namespace DictationFlow
