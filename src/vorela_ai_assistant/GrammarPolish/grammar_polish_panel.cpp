#include "GrammarPolish/grammar_polish_panel.h"

#include "GrammarPolish/grammar_polish_overlay_view_model.h"
#include "AppUI/floating_panel.h"
#include "GrammarPolishKit/grammar_polish_geometry.h"
#include "Platform/PanelSurface/panel_surface.h"
#include "Platform/Workspace/window_reveal.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>

namespace vorela::grammarpolish {

namespace {

QUrl rootView(GrammarPolishSurface surface)
{
    const QString base = QStringLiteral("qrc:/qt-project.org/imports/Vorela/GrammarPolish/");
    switch (surface) {
    case GrammarPolishSurface::card:
        return QUrl(base + QStringLiteral("GrammarPolishOverlayView.qml"));
    case GrammarPolishSurface::chevron:
    case GrammarPolishSurface::handoffChevron:
        return QUrl(base + QStringLiteral("GrammarPolishChevronOnlyView.qml"));
    case GrammarPolishSurface::disableMenu:
        return QUrl(base + QStringLiteral("GrammarPolishDisableMenuView.qml"));
    }
    return {};
}

QString windowName(GrammarPolishSurface surface)
{
    switch (surface) {
    case GrammarPolishSurface::card:
        return QCoreApplication::translate("Vorela", "Grammar polish suggestion");
    case GrammarPolishSurface::chevron:
    case GrammarPolishSurface::handoffChevron:
        return QCoreApplication::translate("Vorela", "Grammar polish");
    case GrammarPolishSurface::disableMenu:
        return QCoreApplication::translate("Vorela", "Turn off Grammar Correction");
    }
    return {};
}

} // namespace

GrammarPolishPanel::GrammarPolishPanel(GrammarPolishSurface surface, GrammarPolishOverlayViewModel& model,
                                       std::shared_ptr<QQmlEngine> engine, AppUI::PanelForm::Services forms)
    : FloatingPanel(windowName(surface), AppUI::floatingOverlayFlags, engine.get())
    , m_engine(std::move(engine))
    , m_surface(surface)
{
    setColor(Qt::transparent);
    resize(initialSize);
    QVariantMap initial{{QStringLiteral("model"), QVariant::fromValue(&model)}};
    if (surface == GrammarPolishSurface::handoffChevron)
        initial.insert(QStringLiteral("handoff"), true);
    setInitialProperties(initial);
    // The disable menu takes its natural size; the controller sizes the others.
    setResizeMode(surface == GrammarPolishSurface::disableMenu ? QQuickView::SizeViewToRootObject
                                                               : QQuickView::SizeRootObjectToView);
    setSource(rootView(surface));
    connectRoot();
    if (forms.watch && forms.shaper)
        new AppUI::PanelForm(*this, forms);
    // The card's instruction field asks for the keys.
    if (surface == GrammarPolishSurface::card)
        Platform::PanelSurface::sessionPanelSurfaces().prepareKeyboard(*this);
}

GrammarPolishPanel::~GrammarPolishPanel()
{
    if (m_holdsKeyboard)
        returnKeyboard();
    // The view's items go while the engine that made them is still held.
    setSource(QUrl());
}

void GrammarPolishPanel::connectRoot()
{
    QQuickItem* root = rootObject();
    if (!root || m_surface != GrammarPolishSurface::card)
        return;
    // The card asks for the keyboard on a click into the instruction field and gives it back on
    // submit, Escape and closing the field.
    connect(root, SIGNAL(keyboardWanted()), this, SLOT(takeKeyboard()));
    connect(root, SIGNAL(keyboardDone()), this, SLOT(returnKeyboard()));
}

bool GrammarPolishPanel::event(QEvent* event)
{
    // A hidden surface is told no leave.
    if (event->type() == QEvent::Enter)
        m_holdsPointer = true;
    else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide)
        m_holdsPointer = false;
    return AppUI::FloatingPanel<AppUI::FirstClickHostView>::event(event);
}

void GrammarPolishPanel::mousePressEvent(QMouseEvent* event)
{
    Q_EMIT pressed();
    AppUI::FirstClickHostView::mousePressEvent(event);
}

void GrammarPolishPanel::setAllowsKey(bool allows)
{
    if (allows == m_allowsKey)
        return;
    if (!allows && m_holdsKeyboard)
        returnKeyboard();
    m_allowsKey = allows;
}

void GrammarPolishPanel::takeKeyboard()
{
    if (!m_allowsKey || !isVisible())
        return;
    setFlag(Qt::WindowDoesNotAcceptFocus, false);
    const bool taking = !m_holdsKeyboard;
    m_holdsKeyboard = true;
    // A layer surface takes the keys only while it says so; an activation does nothing for it.
    Platform::PanelSurface::sessionPanelSurfaces().setKeyboardWanted(*this, true);
    requestActivate();
    if (taking)
        Q_EMIT keyboardTaken();
}

void GrammarPolishPanel::returnKeyboard()
{
    if (!m_holdsKeyboard)
        return;
    m_holdsKeyboard = false;
    setFlag(Qt::WindowDoesNotAcceptFocus, true);
    // The compositor gives the keys back to the window that had them.
    Platform::PanelSurface::sessionPanelSurfaces().setKeyboardWanted(*this, false);
    if (m_returnWindow != 0)
        Platform::activateOtherWindow(static_cast<unsigned long>(m_returnWindow));
    Q_EMIT keyboardReturned();
}

qreal primaryScreenHeight()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (!screens.isEmpty())
        return screens.first()->geometry().height();
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return primary->geometry().height();
    return 0;
}

QRectF flippedRect(const QRectF& rect, qreal screenHeight)
{
    return GrammarPolishKit::GrammarPolishGeometry::flipped(rect, screenHeight);
}

QPointF flippedPoint(const QPointF& point, qreal screenHeight)
{
    return {point.x(), screenHeight - point.y()};
}

} // namespace vorela::grammarpolish
