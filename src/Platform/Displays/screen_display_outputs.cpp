#include "Platform/Displays/display_outputs.h"

#include "Platform/DesktopSession/desktop_session.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>

namespace Platform {

namespace {

// Wayland tells clients only the outputs that show a picture: each is connected and active, and
// an output switched off is simply absent.
class ScreenOutputs final : public DisplayOutputs
{
public:
    ScreenOutputs()
    {
        if (!qGuiApp)
            return;
        const auto changed = [this] { m_changes.send(0); };
        m_connections[0] = QObject::connect(qGuiApp, &QGuiApplication::screenAdded, qGuiApp, changed);
        m_connections[1] = QObject::connect(qGuiApp, &QGuiApplication::screenRemoved, qGuiApp, changed);
    }
    ~ScreenOutputs() override
    {
        for (const auto& connection : m_connections)
            QObject::disconnect(connection);
    }

    std::vector<DisplayOutput> outputs() const override
    {
        std::vector<DisplayOutput> outputs;
        if (!qGuiApp)
            return outputs;
        for (const QScreen* screen : QGuiApplication::screens())
            outputs.push_back({screen->name(), true, true});
        return outputs;
    }

    fdn::Subscription observeChanges(std::function<void()> handler) override
    {
        return m_changes.subscribe([handler = std::move(handler)](const int&) { handler(); });
    }

private:
    QMetaObject::Connection m_connections[2];
    fdn::Subject<int> m_changes;
};

} // namespace

std::unique_ptr<DisplayOutputs> makeScreenOutputs()
{
    return std::make_unique<ScreenOutputs>();
}

std::unique_ptr<DisplayOutputs> makeSessionDisplayOutputs()
{
    if (DesktopSession::sessionKind() == DesktopSession::SessionKind::wayland)
        return makeScreenOutputs();
    return makeXRandROutputs();
}

} // namespace Platform
