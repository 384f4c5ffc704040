#include "Platform/Displays/display_outputs.h"

#include "Platform/X11Errors/own_connection_errors.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#undef Bool
#undef Status

namespace Platform {

bool DisplayOutput::isBuiltIn() const
{
    return isBuiltInOutputName(name);
}

bool isBuiltInOutputName(const QString& name)
{
    for (const QLatin1String prefix : {QLatin1String("edp"), QLatin1String("lvds"), QLatin1String("dsi")})
        if (name.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    return false;
}

namespace {

class XRandROutputs final : public DisplayOutputs
{
public:
    XRandROutputs()
    {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            return;
        X11::adoptErrors(m_display);
        int errorBase = 0;
        if (!XRRQueryExtension(m_display, &m_eventBase, &errorBase)) {
            close();
            return;
        }
        XRRSelectInput(m_display, DefaultRootWindow(m_display),
                       RRScreenChangeNotifyMask | RROutputChangeNotifyMask | RRCrtcChangeNotifyMask);
        XFlush(m_display);
        m_notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(m_display), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { drain(); });
    }

    ~XRandROutputs() override { close(); }

    std::vector<DisplayOutput> outputs() const override
    {
        std::vector<DisplayOutput> outputs;
        if (!m_display)
            return outputs;
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(m_display, DefaultRootWindow(m_display));
        if (!resources)
            return outputs;
        for (int i = 0; i < resources->noutput; ++i) {
            XRROutputInfo* info = XRRGetOutputInfo(m_display, resources, resources->outputs[i]);
            if (!info)
                continue;
            outputs.push_back(
                {QString::fromLocal8Bit(info->name, info->nameLen), info->connection == RR_Connected, info->crtc != 0});
            XRRFreeOutputInfo(info);
        }
        XRRFreeScreenResources(resources);
        // A read can leave events in Xlib's queue without the socket waking us.
        if (XPending(m_display) > 0)
            QMetaObject::invokeMethod(
                m_notifier.get(), [self = const_cast<XRandROutputs*>(this)] { self->drain(); }, Qt::QueuedConnection);
        return outputs;
    }

    fdn::Subscription observeChanges(std::function<void()> handler) override
    {
        return m_changes.subscribe([handler = std::move(handler)](const int&) { handler(); });
    }

private:
    void drain()
    {
        if (!m_display)
            return;
        bool changed = false;
        while (XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            XRRUpdateConfiguration(&event);
            if (event.type == m_eventBase + RRScreenChangeNotify || event.type == m_eventBase + RRNotify)
                changed = true;
        }
        if (changed)
            m_changes.send(0);
    }

    void close()
    {
        m_notifier.reset();
        if (m_display) {
            XCloseDisplay(m_display);
            X11::releaseErrors(m_display);
            m_display = nullptr;
        }
    }

    Display* m_display = nullptr;
    int m_eventBase = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    fdn::Subject<int> m_changes;
};

} // namespace

std::unique_ptr<DisplayOutputs> makeXRandROutputs()
{
    return std::make_unique<XRandROutputs>();
}

} // namespace Platform
