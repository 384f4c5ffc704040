#pragma once
// The shortcuts page's logic: which field records, where each recorded combination goes, and
// what the page shows of the answer (the saved shortcut, a conflict, an advisory). The
// application's shortcut service judges every combination; this only routes the change, applies
// the answer and times the messages. Recording always ends by telling the service, so no stuck
// flag keeps swallowing the user's keys. Main thread.

#include "ShortcutsFlow/shortcuts_settings_state.h"

#include "ShortcutsKit/shortcut_recorder.h"
#include "ShortcutsKit/shortcut_recording_session.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <QObject>
#include <QVariantMap>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

class QQmlEngine;
class QQuickItem;

namespace ShortcutsFlow {

class ShortcutsPageViewModel final : public QObject, public std::enable_shared_from_this<ShortcutsPageViewModel>
{
    Q_OBJECT
    Q_PROPERTY(ShortcutsSettingsState* settingsState READ settingsStateObject CONSTANT)
    // The recording field's name; empty when nothing records.
    Q_PROPERTY(QString currentRecordingField READ currentRecordingFieldName NOTIFY currentRecordingFieldChanged)
    // Counts every change the rows show: settings, the recording field, the messages.
    Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)
    // The desktop's own shortcut settings record (a Wayland desktop that runs the shortcuts): our
    // window loses the focus to them during a recording.
    Q_PROPERTY(bool recordsInDesktopSettings READ recordsInDesktopSettings CONSTANT)

public:
    using Recorder = ShortcutsKit::ShortcutRecorder<ShortcutsField>;
    using Session = ShortcutsKit::ShortcutRecordingSession<ShortcutsPageViewModel, ShortcutsField>;

    // On the continuous clock.
    static constexpr std::chrono::seconds advisoryDismissDelay{5};

    struct Dependencies
    {
        std::shared_ptr<ShortcutsSettingsState> settingsState;
        std::shared_ptr<ShortcutsShortcutServiceType> shortcutService;
        std::shared_ptr<ShortcutsAnalyticsService> analyticsService;
        // The system's keyboard when null.
        std::shared_ptr<Recorder> recorder;
        // The system clock when null.
        fdn::Clock* clock = nullptr;
    };

    static std::shared_ptr<ShortcutsPageViewModel> make(Dependencies dependencies);
    ~ShortcutsPageViewModel() override;

    ShortcutsSettingsState& settingsState() const { return *m_settingsState; }
    ShortcutsSettingsState* settingsStateObject() const { return m_settingsState.get(); }
    const std::optional<ShortcutsConflict>& shortcutConflict() const { return m_shortcutConflict; }
    const std::optional<ShortcutsAdvisory>& shortcutAdvisory() const { return m_shortcutAdvisory; }
    const std::optional<ShortcutsField>& currentRecordingField() const { return m_currentRecordingField; }
    QString currentRecordingFieldName() const;
    bool hasActivationTypeTask() const { return m_activationTypeTask.has_value(); }
    bool hasTransientConflictTask() const { return m_transientConflictTask.has_value(); }
    bool hasTransientAdvisoryTask() const { return m_transientAdvisoryTask.has_value(); }
    Recorder& recorder() const { return m_session->recorder(); }

    // The conflict of the field, else its advisory, else none.
    std::optional<QString> conflictMessage(ShortcutsField field) const;
    std::optional<QUuid> conflictID(ShortcutsField field) const;

    void startRecording(ShortcutsField field);
    void cancelRecording();
    void clearShortcut(ShortcutsField field);
    void changeActivationType(ShortcutsKit::ShortcutActivationType type, ShortcutsField field);
    QCoro::Task<void> resetAllShortcuts();
    // The session's listener calls it with one combination at a time.
    QCoro::Task<void> handleRecordedCombo(ShortcutsKit::KeyComboPtr combo, ShortcutsField field);

    // For the page, by field name.
    Q_INVOKABLE void startRecording(const QString& field);
    Q_INVOKABLE void clearShortcut(const QString& field);
    Q_INVOKABLE void changeActivationType(const QString& type, const QString& field);
    Q_INVOKABLE QString conflictMessage(const QString& field) const;
    Q_INVOKABLE QString conflictID(const QString& field) const;
    Q_INVOKABLE void resetAll();
    Q_INVOKABLE void cancelRecordingFromPage() { cancelRecording(); }
    // What a row shows of its field: keys (display parts of the keys that set it off in this
    // session), activationType, availableActivationTypes, isModifiable, isEmpty, isRecording,
    // bindText (where no key sets it off here: the command to bind in the desktop, or that it has
    // none) and isRecordable (false where only the desktop binds commands).
    Q_INVOKABLE QVariantMap rowInfo(const QString& field) const;
    // The module's text for `key`, in this session's words.
    Q_INVOKABLE QString text(const QString& key) const;
    int revision() const { return m_revision; }
    bool recordsInDesktopSettings() const;
    // The row's bindText.
    QString bindText(ShortcutsField field) const;

Q_SIGNALS:
    void shortcutConflictChanged();
    void shortcutAdvisoryChanged();
    void currentRecordingFieldChanged();
    // Either message changed: rows re-read conflictMessage.
    void messagesChanged();
    void revisionChanged();

private:
    struct Passkey
    {
    };

public:
    ShortcutsPageViewModel(Passkey, Dependencies dependencies);

private:
    using SaveOutcome = std::variant<std::optional<ShortcutsAdvisory>, ShortcutsConflict>;

    void start();
    QCoro::Task<SaveOutcome> saveSetting(ShortcutsKit::ShortcutSetting setting, ShortcutsField field);
    void handleRecorderCancelled();
    void scheduleAdvisoryDismissal();
    void setShortcutConflict(std::optional<ShortcutsConflict> conflict);
    void setShortcutAdvisory(std::optional<ShortcutsAdvisory> advisory);
    void setCurrentRecordingField(std::optional<ShortcutsField> field);
    static void cancel(std::optional<fdn::AnyTask>& task);
    void track(ShortcutsAnalyticEvent event, QHash<QString, QString> properties) const;

    fdn::Logger m_logger{QStringLiteral("ShortcutsFlow.ShortcutsPageViewModel")};
    const std::shared_ptr<ShortcutsSettingsState> m_settingsState;
    std::optional<ShortcutsConflict> m_shortcutConflict;
    std::optional<ShortcutsAdvisory> m_shortcutAdvisory;
    std::optional<ShortcutsField> m_currentRecordingField;
    std::optional<fdn::AnyTask> m_transientConflictTask;
    std::optional<fdn::AnyTask> m_transientAdvisoryTask;
    std::optional<fdn::AnyTask> m_activationTypeTask;
    std::unique_ptr<Session> m_session;
    const std::shared_ptr<ShortcutsShortcutServiceType> m_shortcutService;
    const std::shared_ptr<ShortcutsAnalyticsService> m_analyticsService;
    fdn::Clock* const m_clock;
    int m_revision = 0;
};

// The module's root: one view model over the state the application feeds.
class ShortcutsFlow final
{
public:
    ShortcutsFlow(std::shared_ptr<ShortcutsSettingsState> settingsState,
                  std::shared_ptr<ShortcutsShortcutServiceType> shortcutService,
                  std::shared_ptr<ShortcutsAnalyticsService> analyticsService,
                  std::shared_ptr<ShortcutsPageViewModel::Recorder> recorder = nullptr, fdn::Clock* clock = nullptr);

    const std::shared_ptr<ShortcutsPageViewModel>& viewModel() const { return m_viewModel; }
    const std::shared_ptr<ShortcutsSettingsState>& settingsState() const { return m_settingsState; }

    // The page on the view model, owned by the caller; null (and logged) when it cannot be built.
    QQuickItem* createPage(QQmlEngine& engine) const;

private:
    std::shared_ptr<ShortcutsPageViewModel> m_viewModel;
    std::shared_ptr<ShortcutsSettingsState> m_settingsState;
};

} // namespace ShortcutsFlow
