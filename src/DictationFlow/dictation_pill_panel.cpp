#include "DictationFlow/dictation_pill_panel.h"

#include "DictationFlow/dictation_flow_strings.h"

#include "AppUI/floating_panel.h"
#include "AppUI/panel_form.h"

#include <QCoreApplication>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QQuickItem>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace DictationFlow {

namespace {

using Callback = DictationPillViewModel::Callback;

const QUrl pillView(QStringLiteral("qrc:/qt-project.org/imports/Vorela/DictationFlow/DictationPillView.qml"));

void popUpMenu(QPoint at, const QString& title, bool enabled, std::function<void(bool)> closed)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        closed(false);
        return;
    }
    // Not exec(): a nested event loop would stall the owner's work until the menu closes.
    auto* menu = new QMenu();
    QAction* item = menu->addAction(title);
    item->setEnabled(enabled);
    auto chosen = std::make_shared<bool>(false);
    QObject::connect(item, &QAction::triggered, menu, [chosen] { *chosen = true; });
    QObject::connect(menu, &QMenu::aboutToHide, menu, [menu, chosen, closed = std::move(closed)] {
        // The chosen item triggers after the menu hides.
        QTimer::singleShot(0, menu, [menu, chosen, closed] {
            closed(*chosen);
            menu->deleteLater();
        });
    });
    menu->popup(at);
}

bool isSecondaryClick(const QMouseEvent& event)
{
    return event.button() == Qt::RightButton
        || (event.button() == Qt::LeftButton && event.modifiers().testFlag(Qt::ControlModifier));
}

} // namespace

PillScreens PillScreens::current()
{
    PillScreens result;
    for (const QScreen* screen : QGuiApplication::screens())
        result.screens.append({QRectF(screen->geometry()), QRectF(screen->availableGeometry())});
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        result.mainScreen = AppUI::ScreenFrames{QRectF(primary->geometry()), QRectF(primary->availableGeometry())};
    return result;
}

DictationPillPanel::DictationPillPanel(Platform::Pointer::PointerMonitor& pointer, AppUI::PanelForm::Services forms,
                                       fdn::Clock& clock)
    // Past the window manager: above full-screen windows, on every desktop, never activated and
    // exactly where put. The pointer falls through until it reaches the pill.
    : FloatingPanel(QCoreApplication::translate("Vorela", "Dictation"),
                    AppUI::floatingOverlayFlags | Qt::WindowTransparentForInput, forms.engine)
    , m_pointer(pointer)
    , m_viewModel(clock)
    , m_menuPresenter(popUpMenu)
    , m_screens(&PillScreens::current)
{
    setColor(Qt::transparent);
    resize(PillLayout::panelSize.toSize());

    const std::pair<Callback, std::function<void()> DictationPillPanel::*> forwarded[] = {
        {Callback::onStop, &DictationPillPanel::onStopTapped},
        {Callback::onCancel, &DictationPillPanel::onCancelTapped},
        {Callback::onMicTap, &DictationPillPanel::onMicTapped},
        {Callback::onUndo, &DictationPillPanel::onUndoTapped},
        {Callback::onCopyText, &DictationPillPanel::onCopyTextTapped},
        {Callback::onRestoreClipboard, &DictationPillPanel::onRestoreClipboardTapped},
        {Callback::onOpenSoundSettings, &DictationPillPanel::onOpenSoundSettingsTapped},
        {Callback::onOpenSpeechModelSettings, &DictationPillPanel::onOpenSpeechModelSettingsTapped},
        {Callback::onOpenSpeechRecognitionSettings, &DictationPillPanel::onOpenSpeechRecognitionSettingsTapped},
        {Callback::onRetryTranscription, &DictationPillPanel::onRetryTranscriptionTapped},
        {Callback::onTryAgain, &DictationPillPanel::onTryAgainTapped},
        {Callback::onReportProblem, &DictationPillPanel::onReportProblemTapped},
    };
    for (const auto& [which, member] : forwarded) {
        m_viewModel.setCallback(which, [self = QPointer(this), member = member] {
            if (!self)
                return;
            // A copy: the owner may replace the callback while it runs.
            if (auto callback = (*self).*member)
                callback();
        });
    }
    m_viewModel.setOnDragBegan([self = QPointer(this)](QSizeF translation) {
        if (self)
            self->beginDrag(translation);
    });
    m_viewModel.setCallback(Callback::onDragEnded, [self = QPointer(this)] {
        if (self)
            self->dragDidEnd();
    });
    m_viewModel.setCallback(Callback::onVisualStateChanged, [self = QPointer(this)] {
        if (self)
            self->scheduleReposition();
    });
    connect(&m_viewModel, &DictationPillViewModel::visualStateChanged, this, &DictationPillPanel::scheduleReposition);

    // The view is the panel's whole content, at the panel's size (the host sizes its root to it).
    setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(static_cast<QObject*>(&m_viewModel))}});
    AppUI::followAppearance(*this, forms);
    setSource(pillView);
    if (QQuickItem* view = rootObject()) {
        // Queued: a side chosen while the view's height is being notified would not change it.
        connect(view, &QQuickItem::implicitHeightChanged, this, &DictationPillPanel::followViewHeight,
                Qt::QueuedConnection);
        // A tooltip of a new height may change sides without changing the view's height.
        const QMetaObject* meta = view->metaObject();
        connect(view, meta->property(meta->indexOfProperty("tooltipHeight")).notifySignal(), this,
                metaObject()->method(metaObject()->indexOfSlot("followViewHeight()")), Qt::QueuedConnection);
    }
    // Cut to the pill and its tooltip, drawn opaque, while no compositing manager runs.
    new AppUI::PanelForm(*this, forms);

    m_pointerLocation = QPointF(m_pointer.position());
    installMouseMonitors();
}

DictationPillPanel::~DictationPillPanel()
{
    const bool anyMonitor = m_globalMouseMonitor || m_localMouseMonitor || m_rightClickMonitor || m_dragEventMonitor
        || m_dragGlobalEventMonitor;
    if (anyMonitor)
        m_logger.info("DictationPillPanel.mouseMonitor: monitors removed (deinit)");
    disconnect(m_globalMouseMonitor);
    disconnect(m_dragGlobalEventMonitor);
    while (m_pushedCursors > 0)
        popCursor();
}

void DictationPillPanel::setDictationState(const DictationState& state)
{
    if (state == m_viewModel.dictationState())
        return;
    if (!state.isIdle() && m_viewModel.isHovering()) {
        popCursor();
        m_viewModel.setHovering(false);
    }
    m_viewModel.setDictationState(state);
}

void DictationPillPanel::setInstruction(const QString& prefix, const QStringList& shortcutKeys, const QString& suffix)
{
    m_viewModel.setInstructionPrefix(prefix);
    m_viewModel.setInstructionShortcutKeys(shortcutKeys);
    m_viewModel.setInstructionSuffix(suffix);
}

const QString& DictationPillPanel::instructionPrefix()
{
    static const QString text = dictationString(QStringLiteral("dictation.pill.instruction.prefix"));
    return text;
}

const QString& DictationPillPanel::instructionSuffix()
{
    static const QString text = dictationString(QStringLiteral("dictation.pill.instruction.suffix"));
    return text;
}

const QString& DictationPillPanel::instructionUnset()
{
    static const QString text = dictationString(QStringLiteral("dictation.pill.instruction.unset"));
    return text;
}

QPointF DictationPillPanel::clampedOrigin(QPointF proposed, PillPositionBounds::DockHandling handling) const
{
    const PillScreens screens = m_screens ? m_screens() : PillScreens{};
    return PillPositionBounds::clampedOrigin(proposed, PillLayout::panelSize, m_viewModel.bodySize().height(), handling,
                                             screens.screens, screens.mainScreen, m_dockRect);
}

QRectF DictationPillPanel::windowFrame() const
{
    return QRectF(frameOrigin() - QPointF(0, m_growth), QSizeF(size()));
}

bool DictationPillPanel::containsScreenPoint(QPointF global) const
{
    if (!isVisible())
        return false;
    const QRectF frame = windowFrame();
    if (!frame.contains(global))
        return false;
    return PillHitTest::isInteractivePoint(global - frame.topLeft(), PillHitInputs::of(m_viewModel), frame.size(),
                                           m_tooltipBelow);
}

PillPassthrough DictationPillPanel::passthroughDecision(QPointF global) const
{
    return decidePassthrough({isVisible(), m_viewModel.isDragging(), containsScreenPoint(global), ignoresPointer(),
                              m_viewModel.dictationState().isIdle(), m_viewModel.isHovering()});
}

void DictationPillPanel::setFrameOrigin(QPointF origin)
{
    const QPoint target = origin.toPoint();
    const bool moved = target != m_frameOrigin;
    m_frameOrigin = target;
    // Dragged to the screen's top, a shown tooltip may have to change sides.
    followViewHeight();
    setPosition(target - QPoint(0, m_growth));
    if (!moved)
        return;
    if (auto report = onFrameMoved)
        report(QPointF(target));
}

bool DictationPillPanel::tooltipGoesBelow() const
{
    const QQuickItem* view = rootObject();
    const qreal tooltipHeight = view ? view->property("tooltipHeight").toReal() : 0;
    const PillScreens screens = m_screens ? m_screens() : PillScreens{};
    const std::optional<AppUI::ScreenFrames> screen = PillPositionBounds::holdingScreen(
        QPointF(m_frameOrigin), PillLayout::panelSize, m_viewModel.bodySize().height(), screens.screens,
        screens.mainScreen);
    return screen
        && PillPositionBounds::tooltipGoesBelow(QPointF(m_frameOrigin), PillLayout::panelSize, tooltipHeight,
                                                screen->availableGeometry);
}

void DictationPillPanel::followViewHeight()
{
    QQuickItem* view = rootObject();
    if (!view)
        return;
    const bool below = tooltipGoesBelow();
    if (below != m_tooltipBelow) {
        m_tooltipBelow = below;
        view->setProperty("tooltipBelow", below);
    }
    const int boxHeight = int(PillLayout::panelSize.height());
    const int height = std::max(boxHeight, int(std::ceil(view->implicitHeight())));
    // Above, the window grows upwards and below, downwards: either way the body keeps its place
    // on the screen, and the origin stays the box's.
    const int growth = below ? 0 : height - boxHeight;
    if (growth == m_growth && height == this->height())
        return;
    m_growth = growth;
    setGeometry(QRect(m_frameOrigin - QPoint(0, m_growth), QSize(int(PillLayout::panelSize.width()), height)));
    updateMousePassthrough();
}

void DictationPillPanel::installMouseMonitors()
{
    m_logger.info("DictationPillPanel.mouseMonitor: global monitor installed (events=mouseMoved)");
    m_logger.info(
        "DictationPillPanel.mouseMonitor: LOCAL monitor installed (events=mouseMoved, can block events to this app)");
    m_globalMouseMonitor = connect(&m_pointer, &Platform::Pointer::PointerMonitor::moved, this,
                                   &DictationPillPanel::onGlobalMove);
    m_localMouseMonitor = true;
    m_rightClickMonitor = true;
}

void DictationPillPanel::onGlobalMove(QPoint position)
{
    m_pointerLocation = QPointF(position);
    if (++m_globalMouseMoveSampleCounter % moveLogSampleInterval == 0)
        FDN_LOG(m_logger, fdn::LogLevel::debug,
                QStringLiteral("DictationPillPanel.mouseMonitor: global fired (mouseMoved sample=%1)")
                    .arg(m_globalMouseMoveSampleCounter));
    updateMousePassthrough();
}

void DictationPillPanel::onLocalMove()
{
    if (++m_localMouseMoveSampleCounter % moveLogSampleInterval == 0)
        FDN_LOG(m_logger, fdn::LogLevel::debug,
                QStringLiteral("DictationPillPanel.mouseMonitor: local passthrough (mouseMoved sample=%1)")
                    .arg(m_localMouseMoveSampleCounter));
    updateMousePassthrough();
}

void DictationPillPanel::updateMousePassthrough()
{
    // Only a running drag is worth a round trip to the server for the held buttons.
    if (m_viewModel.isDragging() && lostMouseUp(true, m_pointer.pressedButtonsMask())) {
        m_logger.info("DictationPillPanel.drag: ended by passthrough tick (mouse-up was never delivered)");
        finishDragSession();
    }
    switch (passthroughDecision(m_pointerLocation)) {
    case PillPassthrough::unchanged:
        return;
    case PillPassthrough::capture:
        setIgnoresPointer(false);
        return;
    case PillPassthrough::captureAndHover:
        setIgnoresPointer(false);
        m_viewModel.setHovering(true);
        pushCursor(Qt::PointingHandCursor);
        m_viewModel.hoverBegan();
        return;
    case PillPassthrough::release:
        setIgnoresPointer(true);
        endHover();
        return;
    }
}

void DictationPillPanel::endHover()
{
    if (!m_viewModel.isHovering())
        return;
    m_viewModel.setHovering(false);
    popCursor();
    const auto& tooltip = m_viewModel.currentTooltip();
    if (tooltip && tooltip->tooltipCase() == DictationTooltip::Case::instruction)
        m_viewModel.setCurrentTooltip(std::nullopt);
    m_viewModel.cancelInstructionTask();
}

void DictationPillPanel::setIgnoresPointer(bool ignores)
{
    // The same X window: only its input region changes.
    AppUI::setClickThrough(*this, ignores);
}

void DictationPillPanel::pushCursor(Qt::CursorShape shape)
{
    QGuiApplication::setOverrideCursor(QCursor(shape));
    ++m_pushedCursors;
}

void DictationPillPanel::popCursor()
{
    // Never a cursor somebody else pushed.
    if (m_pushedCursors == 0)
        return;
    --m_pushedCursors;
    QGuiApplication::restoreOverrideCursor();
}

bool DictationPillPanel::event(QEvent* event)
{
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress
        || event->type() == QEvent::MouseButtonRelease)
        m_pointerLocation = static_cast<const QMouseEvent*>(event)->globalPosition();
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if (m_localMouseMonitor)
            onLocalMove();
        if (m_dragEventMonitor && mouse->buttons().testFlag(Qt::LeftButton))
            dragMoved(mouse->globalPosition());
        break;
    }
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if (m_rightClickMonitor && isSecondaryClick(*mouse) && containsScreenPoint(mouse->globalPosition())) {
            presentPositionMenuIfPossible();
            // Consumed whether or not the menu may show: the pill view never sees it.
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        if (m_dragEventMonitor && static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton)
            finishDragSession();
        break;
    default:
        break;
    }
    return AppUI::FirstClickHostView::event(event);
}

void DictationPillPanel::presentPositionMenuIfPossible()
{
    if (!isVisible() || m_viewModel.isDragging() || !m_viewModel.dictationState().isIdle()
        || m_viewModel.educationMode() || m_isPresentingPositionMenu)
        return;
    const bool enabled = hasCustomPosition;
    const QString title = dictationString(QStringLiteral("dictation.pill.menu.resetPosition"));
    m_logger.info(enabled ? QStringLiteral("DictationPillPanel.menu: presenting (hasCustomPosition=true)")
                          : QStringLiteral("DictationPillPanel.menu: presenting (hasCustomPosition=false)"));
    m_isPresentingPositionMenu = true;
    const QPoint at = m_pointerLocation.toPoint();
    QMetaObject::invokeMethod(
        this,
        [this, at, title, enabled] {
        m_menuPresenter(at, title, enabled, [self = QPointer(this), enabled](bool chosen) {
            if (!self)
                return;
            if (chosen && enabled && self->onResetPositionRequested)
                self->onResetPositionRequested();
            self->m_isPresentingPositionMenu = false;
        });
        },
        Qt::QueuedConnection);
}

void DictationPillPanel::scheduleReposition()
{
    if (m_repositionPending)
        return;
    m_repositionPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
        m_repositionPending = false;
        repositionForCurrentLayout();
        },
        Qt::QueuedConnection);
}

void DictationPillPanel::repositionForCurrentLayout()
{
    if (!isVisible() || m_viewModel.isDragging())
        return;
    const QPointF target = clampedOrigin(frameOrigin(), PillPositionBounds::DockHandling::free);
    if (target != frameOrigin())
        setFrameOrigin(target);
}

void DictationPillPanel::beginDrag(QSizeF translation)
{
    m_dragTracker = PillDragTracker::began(translation, m_pointerLocation, frameOrigin());
    removeDragMonitors();
    m_dragEventMonitor = true;
    m_dragGlobalEventMonitor = connect(&m_pointer, &Platform::Pointer::PointerMonitor::buttonReleased, this,
                                       [this](Platform::Pointer::PointerButton button) {
        if (button == Platform::Pointer::PointerButton::primary)
            finishDragSession();
    });
    pushCursor(Qt::ClosedHandCursor);
    setFrameOrigin(clampedOrigin(m_dragTracker->lastCandidate, PillPositionBounds::DockHandling::aware));
}

void DictationPillPanel::dragMoved(QPointF pointer)
{
    if (!m_dragTracker)
        return;
    setFrameOrigin(clampedOrigin(m_dragTracker->follow(pointer), PillPositionBounds::DockHandling::aware));
}

void DictationPillPanel::finishDragSession()
{
    if (!m_viewModel.isDragging())
        return;
    const std::optional<PillDragTracker> tracker = std::exchange(m_dragTracker, std::nullopt);
    if (!tracker) {
        m_viewModel.endDrag();
        m_logger.error("DictationPillPanel.drag: finished with no tracker; drop discarded");
        return;
    }
    const QPointF drop = clampedOrigin(tracker->lastCandidate, PillPositionBounds::DockHandling::free);
    m_viewModel.endDrag();
    if (auto finished = onDragFinished)
        finished(drop);
}

void DictationPillPanel::dragDidEnd()
{
    const bool hadDrag = m_dragEventMonitor;
    removeDragMonitors();
    // The closed hand only when this drag pushed it: never the hover cursor below it.
    if (hadDrag)
        popCursor();
    updateMousePassthrough();
}

void DictationPillPanel::removeDragMonitors()
{
    m_dragEventMonitor = false;
    disconnect(m_dragGlobalEventMonitor);
    m_dragGlobalEventMonitor = {};
}

void DictationPillPanel::teardown()
{
    if (m_globalMouseMonitor) {
        disconnect(m_globalMouseMonitor);
        m_globalMouseMonitor = {};
        m_logger.info("DictationPillPanel.mouseMonitor: global monitor removed (teardown)");
    }
    if (m_localMouseMonitor) {
        m_localMouseMonitor = false;
        m_logger.info("DictationPillPanel.mouseMonitor: local monitor removed (teardown)");
    }
    if (m_rightClickMonitor) {
        m_rightClickMonitor = false;
        m_logger.info("DictationPillPanel.mouseMonitor: right-click monitor removed (teardown)");
    }
    removeDragMonitors();
    m_viewModel.cancelPendingTasks();
}

} // namespace DictationFlow
