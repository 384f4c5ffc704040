#include "Platform/Keyboard/x11_focus_out_filters_p.h"

#include <QThread>

#include <xcb/xproto.h>

namespace Platform::Keyboard::X11 {

namespace {

bool isGrabFocusOut(const QByteArray& eventType, void* message)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_FOCUS_OUT)
        return false;
    return static_cast<const xcb_focus_out_event_t*>(message)->mode == XCB_NOTIFY_MODE_GRAB;
}

} // namespace

GrabFocusOutFilter::GrabFocusOutFilter()
{
    QCoreApplication::instance()->installNativeEventFilter(this);
}

GrabFocusOutFilter::~GrabFocusOutFilter()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool GrabFocusOutFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    return isGrabFocusOut(eventType, message);
}

std::unique_ptr<GrabFocusOutFilter> GrabFocusOutFilter::forCallingThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
        return nullptr;
    return std::make_unique<GrabFocusOutFilter>();
}

std::shared_ptr<PassiveGrabFocusGuard> PassiveGrabFocusGuard::make()
{
    return std::shared_ptr<PassiveGrabFocusGuard>(new PassiveGrabFocusGuard, [](PassiveGrabFocusGuard* guard) {
        QCoreApplication* application = QCoreApplication::instance();
        if (application && QThread::currentThread() != application->thread())
            QMetaObject::invokeMethod(
                application, [guard] { delete guard; }, Qt::QueuedConnection);
        else
            delete guard;
    });
}

PassiveGrabFocusGuard::~PassiveGrabFocusGuard()
{
    if (m_installedOn)
        m_installedOn->removeNativeEventFilter(this);
}

void PassiveGrabFocusGuard::setKeycodes(const void* owner, std::set<int> keycodes, const std::string& displayName)
{
    if (keycodes.empty()) {
        remove(owner);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_keycodes[owner] = std::move(keycodes);
        m_displayName = displayName;
    }
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    if (QThread::currentThread() == application->thread())
        installOnApplicationThread();
    else
        QMetaObject::invokeMethod(
            application,
            [weak = weak_from_this()] {
            if (const auto guard = weak.lock())
                guard->installOnApplicationThread();
            },
            Qt::QueuedConnection);
}

void PassiveGrabFocusGuard::remove(const void* owner)
{
    std::lock_guard lock(m_mutex);
    m_keycodes.erase(owner);
}

void PassiveGrabFocusGuard::installOnApplicationThread()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || m_installedOn == application)
        return;
    application->installNativeEventFilter(this);
    m_installedOn = application;
}

bool PassiveGrabFocusGuard::ownGrabKeyDown()
{
    std::lock_guard lock(m_mutex);
    std::set<int> keycodes;
    for (const auto& [owner, grabbed] : m_keycodes)
        keycodes.insert(grabbed.begin(), grabbed.end());
    if (keycodes.empty())
        return false;
    if (!m_display || m_openedName != m_displayName) {
        m_display = openDisplay(m_displayName);
        m_openedName = m_displayName;
    }
    if (!m_display)
        return false;
    const std::bitset<256> down = keysDownOn(m_display.get());
    for (const int keycode : keycodes) {
        if (keycode >= 0 && keycode < 256 && down.test(std::size_t(keycode)))
            return true;
    }
    return false;
}

bool PassiveGrabFocusGuard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    return isGrabFocusOut(eventType, message) && ownGrabKeyDown();
}

} // namespace Platform::Keyboard::X11
