#pragma once
// Doubles of the pill service's ports: a dictation that publishes what the test says, a desktop
// of the test's own screens, and recorders of the pill's outside actions.

#include "Dictation/Pill/dictation_pill_service.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "Foundation/value.h"

#include <QList>

#include <map>
#include <vector>

namespace vorela::testing {

class FakePillDictation final : public PillDictationControl
{
public:
    DictationObservableState state;
    fdn::Broadcaster<DictationStateEvent> events;
    std::optional<QUuid> session;
    std::vector<DictationActivationMode> starts;
    int stops = 0;
    int cancels = 0;
    int undos = 0;
    std::vector<QUuid> retries;

    // Sets the observable state and publishes the event, as the orchestrator does.
    void publish(const DictationFlow::DictationState& s, std::optional<QUuid> sessionId = std::nullopt,
                 std::optional<QString> transcript = std::nullopt)
    {
        state.setState(s);
        DictationStateEvent event{s, {}};
        event.snapshot.sessionId = sessionId;
        event.snapshot.lastTranscription = transcript;
        events.send(event);
    }

    const DictationObservableState& observableState() const override { return state; }
    std::optional<QUuid> activeSessionId() const override { return session; }
    fdn::AsyncStream<DictationStateEvent> stateEvents() override { return events.subscribe(); }
    void startDictation(DictationActivationMode mode, DictationTrigger) override { starts.push_back(mode); }
    QCoro::Task<void> stopDictation(DictationStopMethod) override
    {
        ++stops;
        co_return;
    }
    void cancelDictation() override { ++cancels; }
    QCoro::Task<void> undoCancellation() override
    {
        ++undos;
        co_return;
    }
    QCoro::Task<void> retryTranscription(QUuid id) override
    {
        retries.push_back(id);
        co_return;
    }
};

class FakePillDesktop final : public PillDesktop
{
public:
    QList<PillScreen> screenList;
    std::optional<PillScreen> primary;
    QPointF pointer;
    bool fullScreen = false;
    std::optional<bool> autohides;
    std::optional<QRectF> dock;
    int acquired = 0;
    int released = 0;

    void setScreens(QList<PillScreen> screens)
    {
        screenList = std::move(screens);
        primary = screenList.isEmpty() ? std::nullopt : std::optional(screenList.front());
    }
    void notify(int kind)
    {
        auto handlers = m_handlers;
        for (auto& [id, entry] : handlers) {
            if (entry.first == kind)
                entry.second();
        }
    }
    std::size_t observerCount() const { return m_handlers.size(); }

    QList<PillScreen> screens() const override { return screenList; }
    std::optional<PillScreen> primaryScreen() const override { return primary; }
    QPointF pointerLocation() const override { return pointer; }
    bool isFullScreenActive(const QRectF&) const override { return fullScreen; }
    std::optional<bool> dockAutohides() const override { return autohides; }
    std::optional<QRectF> dockRect(const QRectF& screen) const override
    {
        return dock && screen.intersects(*dock) ? dock : std::nullopt;
    }
    void acquireDockReveal() override { ++acquired; }
    void releaseDockReveal() override { ++released; }
    fdn::Subscription onScreensChanged(std::function<void()> h) override { return add(0, std::move(h)); }
    fdn::Subscription onDockPreferencesChanged(std::function<void()> h) override { return add(1, std::move(h)); }
    fdn::Subscription onActiveSpaceChanged(std::function<void()> h) override { return add(2, std::move(h)); }
    fdn::Subscription onStackingChanged(std::function<void()> h) override { return add(3, std::move(h)); }
    fdn::Subscription onPointerMoved(std::function<void()> h) override { return add(4, std::move(h)); }

private:
    fdn::Subscription add(int kind, std::function<void()> handler)
    {
        const int id = ++m_next;
        m_handlers.emplace(id, std::make_pair(kind, std::move(handler)));
        return fdn::Subscription([this, id] { m_handlers.erase(id); });
    }
    int m_next = 0;
    std::map<int, std::pair<int, std::function<void()>>> m_handlers;
};

class RecordingPillActions final : public PillSystemActions
{
public:
    int soundSettings = 0;
    int speechSettings = 0;
    QStringList copied;
    std::vector<std::optional<QUuid>> reports;
    int restores = 0;
    // What a restore of the clipboard answers.
    PillClipboardRestore restoreAnswer = PillClipboardRestore::givenBack;

    void openSoundInputSettings() override { ++soundSettings; }
    void openSpeechRecognitionSettings() override { ++speechSettings; }
    void copyToClipboard(const QString& text) override { copied << text; }
    QCoro::Task<PillClipboardRestore> restoreClipboard() override
    {
        ++restores;
        const PillClipboardRestore answer = restoreAnswer;
        co_return answer;
    }
    void showReportProblem(std::optional<QUuid> id) override { reports.push_back(id); }
};

class FakeTrust final : public AccessibilityKit::AccessibilityTrust
{
public:
    bool granted = true;
    int rechecks = 0;
    fdn::Broadcaster<bool> updates;

    bool accessGranted() const override { return granted; }
    fdn::AsyncStream<bool> trustUpdates() override { return updates.subscribe(granted); }
    void requestTrust() override {}
    void recheck() override { ++rechecks; }
    void openTrustSettings() override {}
    void noteSuspectedRevocation() override {}
    void noteObservedRevocation() override {}
    void setExpeditedRegrantWatch(bool) override {}
};

class FakeEscapeMonitor final : public PillEscapeMonitor
{
public:
    FakeEscapeMonitor(std::function<void()> onEscape, std::function<void()>& slot, int& live) : m_live(live)
    {
        slot = std::move(onEscape);
        ++m_live;
    }
    ~FakeEscapeMonitor() override { --m_live; }

private:
    int& m_live;
};

} // namespace vorela::testing
