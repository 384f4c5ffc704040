#pragma once
// What the pill service needs of the desktop and of its neighbours, each behind a small interface
// so the composition root adapts the real ones and tests hand in doubles. Geometry is Qt's
// (global, y down). Main thread.

#include "DictationSession/dictation_state.h"
#include "Dictation/Contracts/Orchestrator/dictation_observable_state.h"

#include "AppUI/dock_reveal.h"
#include "Foundation/stream.h"
#include "Foundation/value.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QScreen>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

// The dictation orchestrator as the pill drives it.
class PillDictationControl
{
public:
    virtual ~PillDictationControl() = default;
    virtual const DictationObservableState& observableState() const = 0;
    virtual std::optional<QUuid> activeSessionId() const = 0;
    // The state events published from now on; a stream that ends at once when nothing publishes.
    virtual fdn::AsyncStream<DictationStateEvent> stateEvents() = 0;
    virtual void startDictation(DictationActivationMode mode, DictationTrigger trigger) = 0;
    virtual QCoro::Task<void> stopDictation(DictationStopMethod method) = 0;
    // Cancels only while a dictation is active.
    virtual void cancelDictation() = 0;
    virtual QCoro::Task<void> undoCancellation() = 0;
    // Nothing when there is no retry path.
    virtual QCoro::Task<void> retryTranscription(QUuid sessionId) = 0;
};

// One connected screen. `screen` is the platform's object (absent in some doubles); the display
// id is the RandR output id, 0 when unknown.
struct PillScreen
{
    QPointer<QScreen> screen;
    AppUI::ScreenFrames frames;
    quint32 displayId = 0;

    friend bool operator==(const PillScreen& a, const PillScreen& b)
    {
        return a.screen == b.screen && a.frames.geometry == b.frames.geometry
            && a.frames.availableGeometry == b.frames.availableGeometry && a.displayId == b.displayId;
    }
};

// Screens, pointer, dock and full-screen state of the desktop, and its change notices.
class PillDesktop
{
public:
    virtual ~PillDesktop() = default;
    // In the system's order.
    virtual QList<PillScreen> screens() const = 0;
    virtual std::optional<PillScreen> primaryScreen() const = 0;
    virtual QPointF pointerLocation() const = 0;
    // Whether the active window on the screen of that geometry is full screen.
    virtual bool isFullScreenActive(const QRectF& screenGeometry) const = 0;
    // Whether the dock hides itself; none when that cannot be told.
    virtual std::optional<bool> dockAutohides() const = 0;
    // The dock's last known rectangle when it meets the screen of that geometry.
    virtual std::optional<QRectF> dockRect(const QRectF& screenGeometry) const = 0;
    virtual void acquireDockReveal() = 0;
    virtual void releaseDockReveal() = 0;

    // Screens added, removed or changed.
    virtual fdn::Subscription onScreensChanged(std::function<void()> handler) = 0;
    // The desktop's work area changed (panels and docks moved or resized).
    virtual fdn::Subscription onDockPreferencesChanged(std::function<void()> handler) = 0;
    // The current desktop or the active window changed.
    virtual fdn::Subscription onActiveSpaceChanged(std::function<void()> handler) = 0;
    // A managed window was raised, lowered, shown or hidden.
    virtual fdn::Subscription onStackingChanged(std::function<void()> handler) = 0;
    // The pointer moved (bursts may come as one notice); pointerLocation() tells where to.
    virtual fdn::Subscription onPointerMoved(std::function<void()> handler) = 0;
};

// What a Restore clipboard came to.
enum class PillClipboardRestore {
    givenBack,
    nothingToGiveBack,
    // The desktop ignored the write: the clipboard still holds the dictation's text, and the
    // user's contents are kept for another try.
    refused,
};

// What the pill's buttons open outside the pill.
class PillSystemActions
{
public:
    virtual ~PillSystemActions() = default;
    virtual void openSoundInputSettings() = 0;
    virtual void openSpeechRecognitionSettings() = 0;
    virtual void copyToClipboard(const QString& text) = 0;
    // Gives back what the clipboard held before a dictation's text was left there, while it still
    // holds that text.
    virtual QCoro::Task<PillClipboardRestore> restoreClipboard() = 0;
    virtual void showReportProblem(std::optional<QUuid> sessionId) = 0;
};

// A running Escape-key watch; ends when destroyed.
class PillEscapeMonitor
{
public:
    virtual ~PillEscapeMonitor() = default;
};
using PillEscapeMonitorFactory = std::function<std::unique_ptr<PillEscapeMonitor>(std::function<void()> onEscape)>;

} // namespace vorela
