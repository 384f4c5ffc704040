#pragma once
// What the Dictation page's QML reads beside the view model: the settings state's values that
// are not plain properties (warning, engine, pill mode), the texts of the rows that depend on
// state, which controls are enabled and why not, and the page's actions as main-thread tasks
// that outlive the page. Also the microphone check card's start and end of level monitoring.
// `DictationPageBindings` in QML, given the page's view model. Main thread.

#include "DictationFlow/dictation_main_page_view_model.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

namespace DictationFlow {

// Title and message keys of the page's warning card. The page has no keys of its own for a
// denied permission: it shows the pill's texts for it.
QString microphoneWarningTitleKey(DictationMicrophoneWarning warning);
QString microphoneWarningMessageKey(DictationMicrophoneWarning warning);
// Lit bars of the check card's 15-bar meter: the indices below 75 × level, at most 15; none for
// NaN or a level at or below 0.
int micCheckLitBars(float level);

// The module's string table for its QML: `DictationStrings.text(key)`.
class DictationStrings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    Q_INVOKABLE QString text(const QString& key) const;
};

class DictationPageBindings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        DictationFlow::DictationMainPageViewModel* viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    Q_PROPERTY(DictationFlow::DictationSettingsState* settingsState READ settingsState NOTIFY viewModelChanged)
    Q_PROPERTY(bool hasMicrophoneWarning READ hasMicrophoneWarning NOTIFY changed)
    Q_PROPERTY(QString microphoneWarningTitle READ microphoneWarningTitle NOTIFY changed)
    Q_PROPERTY(QString microphoneWarningMessage READ microphoneWarningMessage NOTIFY changed)
    Q_PROPERTY(bool microphonePickerEnabled READ microphonePickerEnabled NOTIFY changed)
    Q_PROPERTY(QString microphonePickerTooltip READ microphonePickerTooltip NOTIFY changed)
    Q_PROPERTY(bool testMicEnabled READ testMicEnabled NOTIFY changed)
    Q_PROPERTY(QString testMicTooltip READ testMicTooltip NOTIFY changed)
    Q_PROPERTY(bool showsEngineRow READ showsEngineRow NOTIFY changed)
    Q_PROPERTY(QStringList engineNames READ engineNames NOTIFY changed)
    Q_PROPERTY(int engineIndex READ engineIndex NOTIFY changed)
    Q_PROPERTY(QString engineSubtitle READ engineSubtitle NOTIFY changed)
    Q_PROPERTY(QStringList pillModeNames READ pillModeNames CONSTANT)
    Q_PROPERTY(int pillModeIndex READ pillModeIndex NOTIFY changed)
    // Undefined while the history count is unknown.
    Q_PROPERTY(QVariant clearHistorySubtitle READ clearHistorySubtitle NOTIFY changed)
    Q_PROPERTY(bool clearHistoryEnabled READ clearHistoryEnabled NOTIFY changed)
    Q_PROPERTY(QString clearHistoryAlertMessage READ clearHistoryAlertMessage NOTIFY changed)
    Q_PROPERTY(int micCheckLitBars READ micCheckLitBars NOTIFY audioLevelChanged)

public:
    static constexpr std::chrono::milliseconds historyScrollDelay{50};

    explicit DictationPageBindings(QObject* parent = nullptr) : DictationPageBindings(fdn::defaultClock(), parent) {}
    DictationPageBindings(fdn::Clock& clock, QObject* parent) : QObject(parent), m_clock(clock) {}
    ~DictationPageBindings() override;

    DictationMainPageViewModel* viewModel() const { return m_viewModel; }
    void setViewModel(DictationMainPageViewModel* viewModel);

    DictationSettingsState* settingsState() const { return m_viewModel ? m_viewModel->settingsState().get() : nullptr; }
    bool hasMicrophoneWarning() const;
    QString microphoneWarningTitle() const;
    QString microphoneWarningMessage() const;
    bool microphonePickerEnabled() const;
    QString microphonePickerTooltip() const;
    bool testMicEnabled() const;
    QString testMicTooltip() const;
    bool showsEngineRow() const;
    QStringList engineNames() const;
    int engineIndex() const;
    QString engineSubtitle() const;
    QStringList pillModeNames() const;
    int pillModeIndex() const;
    QVariant clearHistorySubtitle() const;
    bool clearHistoryEnabled() const;
    QString clearHistoryAlertMessage() const;
    int micCheckLitBars() const;

    Q_INVOKABLE void openDictionary();
    Q_INVOKABLE void startMicCheck();
    // The check card's Done: reported, closed.
    Q_INVOKABLE void finishMicCheck();
    Q_INVOKABLE void chooseEngine(int index);
    Q_INVOKABLE void choosePillMode(int index);
    Q_INVOKABLE void setSoundEffectsEnabled(bool enabled);
    Q_INVOKABLE void setAutoCopyEnabled(bool enabled);
    Q_INVOKABLE void setSaveHistoryEnabled(bool enabled);
    // Does nothing when the position is no longer custom by the time it runs.
    Q_INVOKABLE void resetPillPosition();
    Q_INVOKABLE void confirmClearHistory();
    // The section came on screen: reads the history count; the section leaving cancels it.
    Q_INVOKABLE void sectionShown();
    Q_INVOKABLE void sectionHidden();
    // The check card came on screen: a dictation under way closes it unreported, else level
    // monitoring starts; a dictation starting while it shows closes it likewise.
    Q_INVOKABLE void micCheckShown();
    Q_INVOKABLE void micCheckRemoved();
    // Consumes a pending history scroll request at once; historyScrollDue follows 50 ms later
    // (also when this object has gone by then: nothing follows).
    Q_INVOKABLE void scrollToHistoryIfRequested();

Q_SIGNALS:
    void viewModelChanged();
    void changed();
    void audioLevelChanged();
    void historyScrollDue();

private:
    const DictationSettingsState* state() const;
    // Runs `body(viewModel)` in a main-thread task that does not end with the page.
    template<typename F>
    void runLater(F body);

    QPointer<DictationMainPageViewModel> m_viewModel;
    QList<QMetaObject::Connection> m_connections;
    fdn::Clock& m_clock;
    fdn::TaskHandle<void> m_historyCountTask;
    bool m_micCheckShown = false;
};

} // namespace DictationFlow
