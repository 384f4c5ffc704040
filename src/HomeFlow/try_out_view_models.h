#pragma once
// The two try-out cards of Home: dictation (it follows the live dictation while shown and ends a
// dictation still running for it when closed) and listening (visibility and the shortcut shown).
// Main-thread objects; a write of an equal value notifies nobody.

#include "HomeFlow/home_service_contracts.h"
#include "HomeFlow/home_session_records.h"

#include "ShortcutsKit/shortcut_events.h"

#include "Foundation/task.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace HomeFlow {

enum class TryOutPhase { idle, waitingForShortcut, dictating, processing, failed };

QString rawValue(TryOutPhase phase);
// The two settings' key combinations are equal.
bool sameKeyCombination(const ShortcutsKit::ShortcutSetting& a, const ShortcutsKit::ShortcutSetting& b);

class TryOutDictationViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString phase READ phaseName NOTIFY phaseChanged)
    Q_PROPERTY(bool isHoldSession READ isHoldSession NOTIFY sessionModeChanged)
    Q_PROPERTY(bool sameKey READ sameKey NOTIFY sameKeyChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)

public:
    TryOutDictationViewModel(std::shared_ptr<HomeDictationBridgeType> dictationBridge,
                             ShortcutsKit::ShortcutSetting handsFreeShortcut,
                             ShortcutsKit::ShortcutSetting holdToDictateShortcut, QObject* parent = nullptr);
    ~TryOutDictationViewModel() override;

    bool isVisible() const { return m_isVisible; }
    const QString& text() const { return m_text; }
    void setText(const QString& text);
    TryOutPhase phase() const { return m_phase; }
    QString phaseName() const { return rawValue(m_phase); }
    ActiveDictationMode sessionMode() const { return m_sessionMode; }
    bool isHoldSession() const { return m_sessionMode == ActiveDictationMode::hold; }
    const ShortcutsKit::ShortcutSetting& handsFreeShortcut() const { return m_handsFreeShortcut; }
    const ShortcutsKit::ShortcutSetting& holdToDictateShortcut() const { return m_holdToDictateShortcut; }
    bool sameKey() const { return m_sameKey; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    const QString& textBeforeSession() const { return m_textBeforeSession; }
    const std::shared_ptr<HomeDictationBridgeType>& dictationBridge() const { return m_dictationBridge; }
    bool isObserving() const { return m_observationTask.isRunning(); }

    void setHandsFreeShortcut(const ShortcutsKit::ShortcutSetting& setting);
    void setHoldToDictateShortcut(const ShortcutsKit::ShortcutSetting& setting);
    void setSameKey(bool sameKey);

    // Opens the card and follows the live dictation from the next update on.
    Q_INVOKABLE void show();
    // Closes the card; a dictation still running for it is ended without inserting its text.
    Q_INVOKABLE void hide();

    // One update of the live dictation (absent: none runs).
    void handle(const std::optional<ActiveDictationSnapshot>& snapshot);

Q_SIGNALS:
    void isVisibleChanged();
    void textChanged();
    void phaseChanged();
    void sessionModeChanged();
    void handsFreeShortcutChanged();
    void holdToDictateShortcutChanged();
    void sameKeyChanged();
    void errorMessageChanged();
    void textBeforeSessionChanged();

private:
    void setVisible(bool visible);
    void setPhase(TryOutPhase phase);
    void setSessionMode(ActiveDictationMode mode);
    void setErrorMessage(std::optional<QString> message);
    void setTextBeforeSession(const QString& text);
    bool isRunning() const { return m_phase == TryOutPhase::dictating || m_phase == TryOutPhase::processing; }

    bool m_isVisible = false;
    QString m_text;
    TryOutPhase m_phase = TryOutPhase::idle;
    ActiveDictationMode m_sessionMode = ActiveDictationMode::handsFree;
    ShortcutsKit::ShortcutSetting m_handsFreeShortcut;
    ShortcutsKit::ShortcutSetting m_holdToDictateShortcut;
    bool m_sameKey = false;
    std::optional<QString> m_errorMessage;
    QString m_textBeforeSession;
    const std::shared_ptr<HomeDictationBridgeType> m_dictationBridge;
    fdn::TaskSlot m_observationTask;
    fdn::TaskSlot m_discardTask;
};

class TryOutListenViewModel final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible WRITE setVisible NOTIFY isVisibleChanged)

public:
    explicit TryOutListenViewModel(ShortcutsKit::ShortcutSetting listenShortcut, QObject* parent = nullptr);

    bool isVisible() const { return m_isVisible; }
    void setVisible(bool visible);
    const ShortcutsKit::ShortcutSetting& listenShortcut() const { return m_listenShortcut; }
    void setListenShortcut(const ShortcutsKit::ShortcutSetting& setting);

Q_SIGNALS:
    void isVisibleChanged();
    void listenShortcutChanged();

private:
    bool m_isVisible = false;
    ShortcutsKit::ShortcutSetting m_listenShortcut;
};

} // namespace HomeFlow
