#pragma once
// Whether the window an item is in shows any of itself: false while the window is hidden,
// minimized or, on X11, wholly covered by other windows (which the window system tells, not Qt),
// so that animations nobody can see stop instead of waking the program sixty times a second.
// Wayland tells nothing of covering windows: there only hidden and minimized count. Main thread.

#include "Foundation/value.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace Platform {
class WindowVisibilityWatch;
}

namespace VRLDesignKit {

class WindowExposure : public QQuickItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VRLWindowExposure)
    Q_PROPERTY(bool exposed READ isExposed NOTIFY exposedChanged)

public:
    explicit WindowExposure(QQuickItem* parent = nullptr);
    ~WindowExposure() override;

    // Where a window's covering is read from, by its window id (none: never covered); the window
    // system's by default. For tests.
    using CoverWatchFactory = std::function<std::unique_ptr<Platform::WindowVisibilityWatch>(WId window)>;
    static void setCoverWatchFactory(CoverWatchFactory factory);

    bool isExposed() const { return m_exposed; }

Q_SIGNALS:
    void exposedChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void follow(QQuickWindow* window);
    void update();
    void watchCovering(bool shown);

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_visibility;
    // Made once the window shows, for its window id then (a closed window is made anew).
    std::unique_ptr<Platform::WindowVisibilityWatch> m_coverWatch;
    WId m_coverWatched = 0;
    fdn::Subscription m_covering;
    bool m_exposed = false;
};

} // namespace VRLDesignKit
