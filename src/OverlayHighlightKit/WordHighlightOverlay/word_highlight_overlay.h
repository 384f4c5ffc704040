// Highlights one word of another application's selection at a time and keeps it on its word
// while that window is dragged or scrolled: hidden while the application is not active or its
// window shows another document, hidden for words scrolled out of the content area, words
// extracted again after a resize for targets read by text recognition.
//
// Main thread. Every accessibility read runs off it: the 30 Hz tick keeps at most one read in
// flight and shows the last rectangle meanwhile; a read that times out gives no rectangle.
// Rectangles are in the X11 root space the accessibility bus reports in, so no flip is needed;
// Qt's global coordinates are that space divided by the screen's pixel ratio.
#pragma once

#include "OverlayHighlightKit/WordHighlightOverlay/highlight_window.h"
#include "OverlayHighlightKit/ax_bridge.h"

#include "Foundation/log.h"
#include "Foundation/value.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Platform {
class CompositorWatch;
namespace Pointer {
class PointerMonitor;
}
} // namespace Platform

namespace OverlayHighlightKit {

struct WordHighlightOverlayDependencies
{
    // The drag and mouse-up source; none: the highlight does not follow drags.
    Platform::Pointer::PointerMonitor* pointer = nullptr;
    // None: taken as composited (a translucent fill).
    Platform::CompositorWatch* compositor = nullptr;
    // Runs a blocking read somewhere other than the main thread.
    std::function<void(std::function<void()>)> runOffMain;
    // Seconds on a steady clock.
    std::function<double()> now;
    // The words again after a resize, off the main thread.
    std::function<std::vector<WordInfo>(AXBridge&)> extractWords;

    // The desktop's pointer (XInput2) and compositing manager watch, a pool of worker threads.
    static WordHighlightOverlayDependencies system();
};

class WordHighlightOverlay final : public QObject
{
    Q_OBJECT

public:
    static constexpr int tickIntervalMs = 33;
    static constexpr double visibilityInterval = 0.3;
    static constexpr double resizeInterval = 1.0;
    static constexpr int resizeDebounceMs = 500;
    static constexpr double resizeThreshold = 10;
    static constexpr int mouseUpRelayoutMs = 50;

    WordHighlightOverlay(std::shared_ptr<AXBridge> bridge, WordHighlightOverlayDependencies dependencies);
    ~WordHighlightOverlay() override;

    std::function<void(int index, const QString& text)> onWordChange;
    bool showDebugOverlay = false;

    void setWords(std::vector<WordInfo> words);
    void setCurrentIndex(int index);
    void startTracking();
    void stopTracking();
    void hide();
    void show();
    int advance();
    int wordCount() const { return static_cast<int>(m_words.size()); }
    std::optional<QString> currentWord() const;
    int currentIndex() const { return m_currentIndex; }
    const std::vector<WordInfo>& words() const { return m_words; }
    bool isTracking() const { return m_trackingTimer.isActive(); }
    bool isDragging() const { return m_isDragging; }

    HighlightWindow& highlightWindow() { return *m_window; }
    HighlightWindow& debugElementWindow() { return *m_debugElementWindow; }
    AXBridge& bridge() const { return *m_bridge; }
    // The content area of the tracked window (root space) when known.
    const std::optional<QRectF>& cachedClipRect() const { return m_cachedClipRect; }
    bool cachedVisible() const { return m_cachedVisible; }
    // Root space to Qt's global coordinates, the word grown by one point on every side.
    static QRect highlightFrameFor(const QRectF& word, qreal devicePixelRatio);
    // One step of the tracking timer: the visibility every 0.3 s, the window size every 1 s for
    // targets read by text recognition, the word's bounds each time.
    void trackingTick();

Q_SIGNALS:
    // After each answer of the reads has been applied to the windows.
    void layoutApplied();
    // Words extracted again after a resize have replaced the old ones.
    void wordsReextracted();

private:
    struct ReadRequest;
    struct ReadAnswer;

    void requestRead(bool visibility, bool resize);
    void dispatchRead();
    void applyAnswer(const ReadAnswer& answer);
    void updateHighlightPosition(const std::optional<QRectF>& wordRect, const std::optional<QRectF>& elementRect);
    void placeHighlight(const QRectF& rect, const std::optional<QRectF>& elementRect);
    void checkWindowResize(const QSizeF& size);
    void reextract();
    void setupDragTracking();
    void pointerPressed();
    void pointerMoved();
    void pointerReleased();
    void requestWindowFrame();
    void applyDragOffset(const QRectF& windowFrame);
    void followCompositor(bool compositing);
    qreal pixelRatio() const;

    std::shared_ptr<AXBridge> m_bridge;
    WordHighlightOverlayDependencies m_deps;
    fdn::Logger m_log;
    std::unique_ptr<HighlightWindow> m_window;
    std::unique_ptr<HighlightWindow> m_debugElementWindow;
    QTimer m_trackingTimer;
    QTimer m_resizeDebounceTimer;
    std::vector<WordInfo> m_words;
    int m_currentIndex = -1;
    // Changes with every change of the word list or index: answers for another word are dropped.
    quint64 m_wordGeneration = 0;
    std::optional<QRectF> m_cachedClipRect;
    double m_lastResizeCheck = 0;
    double m_lastVisibilityCheck = 0;
    bool m_cachedVisible = true;
    std::optional<QString> m_trackedContext;
    bool m_contextPending = false;
    std::optional<QSizeF> m_lastWindowSize;
    bool m_isDragging = false;
    bool m_primaryDown = false;
    std::optional<QRect> m_preDragWordFrame;
    std::optional<QRect> m_preDragElemFrame;
    std::optional<QRectF> m_preDragWindowAXFrame;
    std::optional<QRectF> m_pressWindowFrame;
    bool m_readInFlight = false;
    bool m_readAgain = false;
    bool m_wantVisibility = false;
    bool m_wantResize = false;
    bool m_frameReadInFlight = false;
    bool m_frameReadAgain = false;
    bool m_extracting = false;
    std::optional<QRectF> m_lastWordRect;
    fdn::Subscription m_compositorSubscription;
    QList<QMetaObject::Connection> m_pointerConnections;
};

} // namespace OverlayHighlightKit
