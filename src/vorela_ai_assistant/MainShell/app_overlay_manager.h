#pragma once
// The one full-window overlay over the main window (a feature announcement, a how-it-works
// card): refused, not queued, while one is shown or before the window controller attaches the
// window. The window's own overlay layer fades it and keeps it on the window's size.

#include "AppUI/service_contracts.h"

#include "Foundation/clock.h"

#include <QPointer>

#include <memory>

class QQuickWindow;

namespace AppUI {
class WindowOverlayPresenter;
}

namespace vorela {

// Main thread.
class AppOverlayManager final : public AppUI::AppOverlayPresenting
{
public:
    explicit AppOverlayManager(fdn::Clock& clock = fdn::defaultClock());
    ~AppOverlayManager() override;

    // Targets this window from now on (the main window is made anew after each close).
    void attach(QQuickWindow* window);
    bool present(QQmlComponent* content) override;
    void dismiss() override;
    bool isShown() const;

private:
    fdn::Clock& m_clock;
    QPointer<QQuickWindow> m_window;
    std::unique_ptr<AppUI::WindowOverlayPresenter> m_presenter;
};

} // namespace vorela
