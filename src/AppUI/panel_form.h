#pragma once
// A floating panel's look with and without a compositing manager. Composited, the panel's
// translucent window shows the desktop through its clear pixels. Without one those pixels would
// be black: the window is cut to the visible form of its content and the content is told to draw
// itself opaque. Switches as the compositing manager comes or goes. Main thread.
//
// The panel's QML root may declare:
//   property bool composited: true      set by the panel form;
//   property list<Item> formParts: [...] the items that make up the visible form (the root item
//                                        itself when absent); each part is a rounded rectangle
//                                        whose radius is its `formRadius`, or else its `radius`.
// Parts that are hidden, fully transparent or empty are left out.

#include "Platform/Compositing/window_composition.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QRegion>

#include <optional>
#include <vector>

class QQmlEngine;
class QQuickItem;
class QQuickView;
class QQuickWindow;

namespace VRLDesignKit {
class Appearance;
}

namespace AppUI {

struct FormPart
{
    QRectF rect;
    qreal radius = 0;
};

// The pixels whose centres lie inside any of the rounded rectangles (radius clamped to half the
// shorter side).
QRegion formRegion(const std::vector<FormPart>& parts);
// The root's visible parts in scene coordinates.
std::vector<FormPart> visibleFormParts(QQuickItem& root);

class PanelForm : public QObject
{
public:
    struct Services
    {
        Platform::CompositorWatch* watch = nullptr;
        Platform::WindowShaper* shaper = nullptr;
        // The appearance the panel's colours follow; none: its engine's own, which follows nothing.
        VRLDesignKit::Appearance* appearance = nullptr;
        // The engine the panel's QML is built in, shared by the process's panels; none: a view's own.
        QQmlEngine* engine = nullptr;
    };
    // `content` is the panel's QML root where the window is no QQuickView (its content item's
    // child); a view's root object is found by itself.
    PanelForm(QQuickWindow& window, Services services, QQuickItem* content = nullptr);

    bool isComposited() const { return m_composited; }
    // Reads the content again now; frames do it by themselves.
    void refresh();

private:
    void apply(bool composited);
    void tellContent();
    QQuickItem* contentRoot() const;

    QPointer<QQuickWindow> m_window;
    QPointer<QQuickItem> m_content;
    Services m_services;
    bool m_composited = true;
    std::optional<QRegion> m_form;
    WId m_shapedWindow = 0;
    fdn::Subscription m_changes;
};

// Before the view's first source: the design kit of its engine follows the services' appearance.
void followAppearance(QQuickView& view, const PanelForm::Services& services);

} // namespace AppUI
