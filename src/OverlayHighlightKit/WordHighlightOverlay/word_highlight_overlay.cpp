#include "OverlayHighlightKit/WordHighlightOverlay/word_highlight_overlay.h"

#include "LoggingSupport/logging_bootstrap.h"
#include "Platform/Compositing/window_composition.h"
#include "Platform/Pointer/pointer_monitor.h"
#include "Platform/Pointer/x11_pointer_monitor.h"

#include "Foundation/thread_pool.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <chrono>
#include <cmath>

namespace OverlayHighlightKit {

struct WordHighlightOverlay::ReadRequest
{
    std::shared_ptr<AXBridge> bridge;
    bool context = false;
    bool visibility = false;
    bool resize = false;
    std::optional<QString> trackedContext;
    std::optional<WordInfo> word;
    bool debugElement = false;
    quint64 generation = 0;
};

struct WordHighlightOverlay::ReadAnswer
{
    bool contextRead = false;
    std::optional<QString> context;
    std::optional<QSizeF> contextSize;
    bool visibilityRead = false;
    bool visible = true;
    bool clipKnown = false;
    std::optional<QRectF> clip;
    std::optional<QSizeF> resizeSize;
    bool wordRead = false;
    std::optional<QRectF> wordRect;
    std::optional<QRectF> elementRect;
    quint64 generation = 0;
};

namespace {

using Answer = std::function<void()>;

// Answers come back through the application object, which outlives every overlay; the overlay
// itself is checked on the main thread.
void postToMain(Answer answer)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(answer), Qt::QueuedConnection);
}

// A pool of our own, which never loses a read whose thread did not start (out of processes).
fdn::WorkPool& readPool()
{
    // Never destroyed: a read of a hung application may still be waiting out its time-out at exit.
    static fdn::WorkPool* pool = [] {
        auto* made = new fdn::WorkPool;
        made->setMaxThreadCount(4);
        made->setExpiryTimeout(std::chrono::milliseconds::max());
        return made;
    }();
    return *pool;
}

} // namespace

WordHighlightOverlayDependencies WordHighlightOverlayDependencies::system()
{
    WordHighlightOverlayDependencies deps;
    static std::unique_ptr<Platform::Pointer::X11PointerMonitor> pointer = Platform::Pointer::X11PointerMonitor::open();
    static std::unique_ptr<Platform::CompositorWatch> compositor = Platform::makeX11CompositorWatch();
    deps.pointer = pointer.get();
    deps.compositor = compositor.get();
    deps.runOffMain = [](std::function<void()> job) { readPool().start(std::move(job)); };
    deps.now = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    deps.extractWords = [](AXBridge& bridge) { return bridge.extractWords(); };
    return deps;
}

WordHighlightOverlay::WordHighlightOverlay(std::shared_ptr<AXBridge> bridge,
                                           WordHighlightOverlayDependencies dependencies)
    : m_bridge(std::move(bridge))
    , m_deps(std::move(dependencies))
    , m_log(LoggingSupport::LogLabel::qualified(QStringLiteral("WordHighlightOverlay")))
    , m_window(
          std::make_unique<HighlightWindow>(QColor(255, 204, 0, qRound(0.35 * 255)), QStringLiteral("Word highlight")))
    , m_debugElementWindow(std::make_unique<HighlightWindow>(QColor(40, 205, 65, qRound(0.2 * 255)),
                                                             QStringLiteral("Word highlight element")))
{
    if (!m_deps.now)
        m_deps.now = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    if (!m_deps.runOffMain)
        m_deps.runOffMain = [](std::function<void()> job) { readPool().start(std::move(job)); };
    if (!m_deps.extractWords)
        m_deps.extractWords = [](AXBridge& target) { return target.extractWords(); };
    m_trackingTimer.setInterval(tickIntervalMs);
    m_trackingTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_trackingTimer, &QTimer::timeout, this, &WordHighlightOverlay::trackingTick);
    m_resizeDebounceTimer.setSingleShot(true);
    m_resizeDebounceTimer.setInterval(resizeDebounceMs);
    connect(&m_resizeDebounceTimer, &QTimer::timeout, this, &WordHighlightOverlay::reextract);
    if (m_deps.compositor) {
        followCompositor(m_deps.compositor->isCompositing());
        QPointer<WordHighlightOverlay> guard(this);
        m_compositorSubscription = m_deps.compositor->observeChanges([guard](bool compositing) {
            if (guard)
                guard->followCompositor(compositing);
        });
    }
    setupDragTracking();
}

WordHighlightOverlay::~WordHighlightOverlay()
{
    m_resizeDebounceTimer.stop();
    if (!m_pointerConnections.isEmpty()) {
        for (const QMetaObject::Connection& connection : std::as_const(m_pointerConnections))
            disconnect(connection);
        m_log.info(QStringLiteral("WordHighlightOverlay.dragMonitor: global monitor removed (deinit, main)"));
        m_log.info(QStringLiteral("WordHighlightOverlay.mouseUpMonitor: global monitor removed (deinit, main)"));
    }
}

QRect WordHighlightOverlay::highlightFrameFor(const QRectF& word, qreal devicePixelRatio)
{
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    const QRectF grown = word.adjusted(-1, -1, 1, 1);
    return QRect(qRound(grown.x() / ratio), qRound(grown.y() / ratio), qRound(grown.width() / ratio),
                 qRound(grown.height() / ratio));
}

qreal WordHighlightOverlay::pixelRatio() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1;
}

void WordHighlightOverlay::followCompositor(bool compositing)
{
    m_window->setOutlineOnly(!compositing);
    m_debugElementWindow->setOutlineOnly(!compositing);
}

void WordHighlightOverlay::setWords(std::vector<WordInfo> words)
{
    m_words = std::move(words);
    m_currentIndex = -1;
    ++m_wordGeneration;
    m_cachedClipRect.reset();
    m_lastResizeCheck = 0;
    m_trackedContext.reset();
    m_contextPending = true;
    requestRead(false, false);
}

void WordHighlightOverlay::setCurrentIndex(int index)
{
    m_currentIndex = index;
    ++m_wordGeneration;
    if (m_isDragging) {
        // The rest of the drag moves the highlight from the new word.
        m_preDragWordFrame.reset();
        m_preDragElemFrame.reset();
    }
    requestRead(false, false);
}

void WordHighlightOverlay::startTracking()
{
    m_trackingTimer.start();
}

void WordHighlightOverlay::stopTracking()
{
    m_trackingTimer.stop();
}

void WordHighlightOverlay::hide()
{
    m_window->hide();
    m_debugElementWindow->hide();
}

void WordHighlightOverlay::show()
{
    m_window->show();
    requestRead(true, false);
}

int WordHighlightOverlay::advance()
{
    if (m_words.empty())
        return -1;
    m_currentIndex = static_cast<int>((m_currentIndex + 1) % static_cast<int>(m_words.size()));
    ++m_wordGeneration;
    requestRead(true, false);
    if (onWordChange)
        onWordChange(m_currentIndex, m_words[static_cast<size_t>(m_currentIndex)].text);
    return m_currentIndex;
}

std::optional<QString> WordHighlightOverlay::currentWord() const
{
    if (m_currentIndex < 0 || m_currentIndex >= wordCount())
        return std::nullopt;
    return m_words[static_cast<size_t>(m_currentIndex)].text;
}

void WordHighlightOverlay::trackingTick()
{
    if (m_isDragging)
        return;
    const double now = m_deps.now();
    bool visibility = false;
    bool resize = false;
    if (now - m_lastVisibilityCheck >= visibilityInterval) {
        m_lastVisibilityCheck = now;
        visibility = true;
    }
    if (m_bridge->target().prefersTextRecognition() && now - m_lastResizeCheck >= resizeInterval) {
        m_lastResizeCheck = now;
        resize = true;
    }
    m_wantVisibility = m_wantVisibility || visibility;
    m_wantResize = m_wantResize || resize;
    // At most one read in flight: a tick that finds one waiting skips its own.
    if (!m_readInFlight)
        dispatchRead();
}

void WordHighlightOverlay::requestRead(bool visibility, bool resize)
{
    m_wantVisibility = m_wantVisibility || visibility;
    m_wantResize = m_wantResize || resize;
    if (m_readInFlight) {
        m_readAgain = true;
        return;
    }
    dispatchRead();
}

void WordHighlightOverlay::dispatchRead()
{
    ReadRequest request;
    request.bridge = m_bridge;
    request.context = m_contextPending;
    request.visibility = m_wantVisibility;
    request.resize = m_wantResize;
    request.trackedContext = m_trackedContext;
    if (m_currentIndex >= 0 && m_currentIndex < wordCount())
        request.word = m_words[static_cast<size_t>(m_currentIndex)];
    request.debugElement = showDebugOverlay;
    request.generation = m_wordGeneration;
    m_wantVisibility = false;
    m_wantResize = false;
    m_readAgain = false;
    m_readInFlight = true;
    QPointer<WordHighlightOverlay> guard(this);
    m_deps.runOffMain([request = std::move(request), guard]() {
        AXBridge& bridge = *request.bridge;
        AXElementReader& reader = bridge.reader();
        ReadAnswer answer;
        answer.generation = request.generation;
        std::optional<AXElementRef> window;
        bool windowRead = false;
        const auto tracked = [&]() {
            if (!windowRead) {
                window = bridge.focusedWindowElement();
                windowRead = true;
            }
            return window;
        };
        std::optional<QString> context = request.trackedContext;
        if (request.context) {
            answer.contextRead = true;
            if (const auto found = tracked()) {
                answer.context = bridge.target().windowIdentity(reader, *found);
                if (const auto frame = elementFrame(reader, *found))
                    answer.contextSize = frame->size();
            }
            context = answer.context;
        }
        if (request.visibility) {
            answer.visibilityRead = true;
            if (!bridge.isAppActive()) {
                answer.visible = false;
            } else if (context && (!tracked() || bridge.target().windowIdentity(reader, *tracked()) != context)) {
                answer.visible = false;
            } else if (const auto found = tracked()) {
                answer.clipKnown = true;
                answer.clip = bridge.target().contentClipRect(reader, *found);
                if (!answer.clip)
                    answer.clip = elementFrame(reader, *found);
            }
        }
        if (request.resize) {
            if (const auto found = tracked()) {
                if (const auto frame = elementFrame(reader, *found))
                    answer.resizeSize = frame->size();
            }
        }
        if (request.word) {
            answer.wordRead = true;
            answer.wordRect = request.word->accessibilityFrame(reader);
            if (request.debugElement)
                answer.elementRect = elementFrame(reader, request.word->element);
        }
        postToMain([guard, answer]() {
            if (guard)
                guard->applyAnswer(answer);
        });
    });
}

void WordHighlightOverlay::applyAnswer(const ReadAnswer& answer)
{
    m_readInFlight = false;
    if (answer.contextRead && m_contextPending) {
        m_contextPending = false;
        m_trackedContext = answer.context;
        if (answer.contextSize)
            m_lastWindowSize = answer.contextSize;
    }
    if (answer.visibilityRead) {
        m_cachedVisible = answer.visible;
        if (answer.clipKnown)
            m_cachedClipRect = answer.clip;
    }
    if (answer.resizeSize)
        checkWindowResize(*answer.resizeSize);
    if (answer.generation != m_wordGeneration) {
        m_readAgain = true;
    } else {
        if (answer.wordRead)
            m_lastWordRect = answer.wordRect;
        else
            m_lastWordRect.reset();
        if (!m_isDragging) {
            updateHighlightPosition(m_lastWordRect, answer.elementRect);
        } else if (!m_preDragWordFrame) {
            // A jump during a drag: placed once, then moved by the drag from there.
            updateHighlightPosition(m_lastWordRect, answer.elementRect);
            if (m_window->isVisible())
                m_preDragWordFrame = m_window->geometry();
            if (m_debugElementWindow->isVisible())
                m_preDragElemFrame = m_debugElementWindow->geometry();
            m_preDragWindowAXFrame.reset();
            requestWindowFrame();
        }
    }
    Q_EMIT layoutApplied();
    if (m_readAgain)
        dispatchRead();
}

void WordHighlightOverlay::updateHighlightPosition(const std::optional<QRectF>& wordRect,
                                                   const std::optional<QRectF>& elementRect)
{
    if (m_currentIndex >= 0 && m_currentIndex < wordCount() && m_cachedVisible) {
        if (!wordRect) {
            m_window->hide();
        } else if (!m_cachedClipRect || m_cachedClipRect->contains(wordRect->center())) {
            placeHighlight(*wordRect, elementRect);
            return;
        } else {
            m_window->hide();
        }
        m_debugElementWindow->hide();
        return;
    }
    m_window->hide();
    m_debugElementWindow->hide();
}

void WordHighlightOverlay::placeHighlight(const QRectF& rect, const std::optional<QRectF>& elementRect)
{
    if (QGuiApplication::screens().isEmpty())
        return;
    const qreal ratio = pixelRatio();
    if (showDebugOverlay && elementRect) {
        const QRectF& e = *elementRect;
        m_debugElementWindow->place(
            QRect(qRound(e.x() / ratio), qRound(e.y() / ratio), qRound(e.width() / ratio), qRound(e.height() / ratio)));
        if (!m_debugElementWindow->isVisible())
            m_debugElementWindow->show();
    } else {
        m_debugElementWindow->hide();
    }
    m_window->place(highlightFrameFor(rect, ratio));
    if (!m_window->isVisible())
        m_window->show();
}

void WordHighlightOverlay::checkWindowResize(const QSizeF& size)
{
    if (!m_lastWindowSize) {
        m_lastWindowSize = size;
        return;
    }
    if (std::abs(size.width() - m_lastWindowSize->width()) > resizeThreshold
        || std::abs(size.height() - m_lastWindowSize->height()) > resizeThreshold) {
        m_lastWindowSize = size;
        m_resizeDebounceTimer.start();
    }
}

void WordHighlightOverlay::reextract()
{
    const int savedIndex = m_currentIndex;
    if (m_bridge->pid() == static_cast<qint32>(QCoreApplication::applicationPid()))
        return;
    if (!m_deps.extractWords || m_extracting)
        return;
    m_extracting = true;
    QPointer<WordHighlightOverlay> guard(this);
    std::shared_ptr<AXBridge> bridge = m_bridge;
    auto extract = m_deps.extractWords;
    m_deps.runOffMain([guard, bridge, extract, savedIndex]() {
        std::vector<WordInfo> words = extract(*bridge);
        postToMain([guard, words = std::move(words), savedIndex]() mutable {
            if (!guard)
                return;
            guard->m_extracting = false;
            if (words.empty())
                return;
            const int count = static_cast<int>(words.size());
            guard->setWords(std::move(words));
            guard->setCurrentIndex(std::min(count - 1, savedIndex));
            Q_EMIT guard->wordsReextracted();
        });
    });
}

void WordHighlightOverlay::setupDragTracking()
{
    if (!m_deps.pointer)
        return;
    using Platform::Pointer::PointerButton;
    using Platform::Pointer::PointerMonitor;
    m_log.info(QStringLiteral("WordHighlightOverlay.dragMonitor: global monitor installed (events=leftMouseDragged)"));
    m_pointerConnections.append(
        connect(m_deps.pointer, &PointerMonitor::moved, this, [this](QPoint) { pointerMoved(); }));
    m_pointerConnections.append(connect(m_deps.pointer, &PointerMonitor::buttonPressed, this,
                                        [this](PointerButton button, QPoint) {
        if (button == PointerButton::primary)
            pointerPressed();
    }));
    m_log.info(QStringLiteral("WordHighlightOverlay.mouseUpMonitor: global monitor installed (events=leftMouseUp)"));
    m_pointerConnections.append(connect(m_deps.pointer, &PointerMonitor::buttonReleased, this,
                                        [this](PointerButton button, QPoint) {
        if (button == PointerButton::primary)
            pointerReleased();
    }));
}

void WordHighlightOverlay::pointerPressed()
{
    m_primaryDown = true;
    m_pressWindowFrame.reset();
    // Where the window stood before a drag can move it.
    requestWindowFrame();
}

void WordHighlightOverlay::pointerMoved()
{
    if (!m_primaryDown)
        return;
    if (!m_isDragging) {
        m_isDragging = true;
        m_preDragWordFrame = m_window->isVisible() ? std::optional<QRect>(m_window->geometry()) : std::nullopt;
        m_preDragElemFrame = m_debugElementWindow->isVisible() ? std::optional<QRect>(m_debugElementWindow->geometry())
                                                               : std::nullopt;
        m_preDragWindowAXFrame = m_pressWindowFrame;
    }
    requestWindowFrame();
}

void WordHighlightOverlay::pointerReleased()
{
    m_primaryDown = false;
    if (!m_isDragging)
        return;
    m_isDragging = false;
    m_preDragWordFrame.reset();
    m_preDragElemFrame.reset();
    m_preDragWindowAXFrame.reset();
    QTimer::singleShot(mouseUpRelayoutMs, this, [this]() { requestRead(true, false); });
}

void WordHighlightOverlay::requestWindowFrame()
{
    if (m_frameReadInFlight) {
        m_frameReadAgain = true;
        return;
    }
    m_frameReadInFlight = true;
    m_frameReadAgain = false;
    QPointer<WordHighlightOverlay> guard(this);
    std::shared_ptr<AXBridge> bridge = m_bridge;
    m_deps.runOffMain([guard, bridge]() {
        std::optional<QRectF> frame;
        if (const auto window = bridge->focusedWindowElement())
            frame = elementFrame(bridge->reader(), *window);
        postToMain([guard, frame]() {
            if (!guard)
                return;
            guard->m_frameReadInFlight = false;
            if (!guard->m_isDragging) {
                if (guard->m_primaryDown)
                    guard->m_pressWindowFrame = frame;
                return;
            }
            if (!guard->m_preDragWindowAXFrame)
                guard->m_preDragWindowAXFrame = frame;
            else if (frame)
                guard->applyDragOffset(*frame);
            // Moves came while this read was out: the window may stand elsewhere by now.
            if (guard->m_isDragging && guard->m_frameReadAgain)
                guard->requestWindowFrame();
        });
    });
}

void WordHighlightOverlay::applyDragOffset(const QRectF& windowFrame)
{
    if (!m_preDragWindowAXFrame)
        return;
    const qreal ratio = pixelRatio();
    const QPointF offset = (windowFrame.topLeft() - m_preDragWindowAXFrame->topLeft()) / ratio;
    const QPoint shift(qRound(offset.x()), qRound(offset.y()));
    if (m_preDragWordFrame) {
        m_window->place(m_preDragWordFrame->translated(shift));
        if (!m_window->isVisible())
            m_window->show();
    }
    if (showDebugOverlay && m_preDragElemFrame) {
        m_debugElementWindow->place(m_preDragElemFrame->translated(shift));
        if (!m_debugElementWindow->isVisible())
            m_debugElementWindow->show();
    }
    Q_EMIT layoutApplied();
}

} // namespace OverlayHighlightKit
