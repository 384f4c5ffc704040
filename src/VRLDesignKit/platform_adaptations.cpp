#include "VRLDesignKit/platform_adaptations.h"

#include "Foundation/executor.h"
#include "Platform/Accessibility/accessibility_status_watcher.h"

#include <QPointer>

#include <array>

namespace VRLDesignKit {

QString symbolGlyph(const QString& name)
{
    struct Entry
    {
        const char* name;
        const char16_t* glyph;
    };
    static constexpr std::array<Entry, 52> table = {{
        {"xmark", u"\u2715"},
        {"plus", u"+"},
        {"chevron.left", u"\u2039"},
        {"chevron.right", u"\u203A"},
        {"chevron.down", u"\u25BE"},
        {"chevron.up.chevron.down", u"\u21D5"},
        {"info.circle", u"\u2139"},
        {"exclamationmark.triangle.fill", u"\u26A0"},
        {"exclamationmark.circle.fill", u"!"},
        {"checkmark", u"\u2713"},
        {"checkmark.seal.fill", u"\u2714"},
        {"lock.fill", u"\u25A3"},
        {"play.fill", u"\u25B6"},
        {"pause.fill", u"\u23F8"},
        {"cloud.fill", u"\u2601"},
        {"magnifyingglass", u"\u2315"},
        {"xmark.circle.fill", u"\u2297"},
        {"mic.fill", u"\u25CF"},
        {"mic", u"\u2299"},
        {"sparkles", u"\u2726"},
        {"arrow.down.circle", u"\u2193"},
        {"trash", u"\u2716"},
        {"person.circle.fill", u"\u25CF"},
        {"house", u"\u2302"},
        {"speaker.wave.2", u"\u266B"},
        {"keyboard", u"\u2328"},
        {"book", u"\u25A4"},
        {"gearshape", u"\u2699"},
        {"person.crop.circle", u"\u25CE"},
        {"questionmark.circle", u"?"},
        {"icon.update.warning", u"\u26A0"},
        {"icon.update.move", u"\u25A0"},
        {"folder.fill", u"\u25A0"},
        {"arrow.clockwise", u"\u21BB"},
        {"exclamationmark.bubble", u"!"},
        {"envelope", u"\u2709"},
        {"arrow.right", u"\u2192"},
        {"minus", u"\u2212"},
        {"arrow.up.left.and.arrow.down.right", u"\u2922"},
        {"folder", u"\u25A1"},
        {"checkmark.circle.fill", u"\u2714"},
        {"headphones", u"\u266A"},
        {"exclamationmark.triangle", u"\u26A0"},
        {"waveform", u"\u223F"},
        {"hand.raised.fill", u"\u261D"},
        {"checkmark.shield.fill", u"\u2714"},
        {"macwindow.on.rectangle", u"\u2750"},
        {"rectangle.dashed.badge.record", u"\u2B1A"},
        {"arrow.up", u"\u2191"},
        {"arrow.left", u"\u2190"},
        {"doc.on.doc", u"\u2750"},
        {"power", u"\u233D"},
    }};
    for (const Entry& entry : table) {
        if (name == QLatin1String(entry.name))
            return QString::fromUtf16(entry.glyph);
    }
    return {};
}

QmlPlatform::QmlPlatform(std::shared_ptr<Platform::Accessibility::AccessibilityStatusWatcher> screenReader,
                         QObject* parent)
    : QObject(parent)
    , m_screenReader(std::move(screenReader))
{
    QPointer<QmlPlatform> self(this);
    m_observation = m_screenReader->observeChanges(fdn::mainExecutor(), [self] {
        if (self)
            self->refresh();
    });
    m_voiceOverRunning = m_screenReader->isEnabled();
}

QmlPlatform::~QmlPlatform() = default;

QmlPlatform* QmlPlatform::create(QQmlEngine*, QJSEngine*)
{
    return new QmlPlatform(std::make_shared<Platform::Accessibility::DBusAccessibilityStatusWatcher>(
        Platform::Accessibility::AccessibilityStatusProperty::screenReaderEnabled));
}

void QmlPlatform::refresh()
{
    const bool running = m_screenReader->isEnabled();
    if (running == m_voiceOverRunning)
        return;
    m_voiceOverRunning = running;
    Q_EMIT isVoiceOverRunningChanged();
}

} // namespace VRLDesignKit
