#pragma once
// What travels through shortcut dispatch: one delivered shortcut as a context, the handler
// domains, and the resolution a handler answers with; the shared key-combination test and the
// builders of shortcut telemetry attributes.

#include "ShortcutsKit/key_combo.h"
#include "ShortcutsKit/shortcut_events.h"
#include "Telemetry/telemetry_event.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vorela {

// Two holdEnded gestures are equal only with exactly equal durations.
class ShortcutGesture
{
public:
    enum class Kind { holdEnded, tap, doubleTap, holdStarted, fnDown, fnUp };

    static ShortcutGesture holdEnded(double duration) { return ShortcutGesture(Kind::holdEnded, duration); }
    static ShortcutGesture tap() { return ShortcutGesture(Kind::tap, 0); }
    static ShortcutGesture doubleTap() { return ShortcutGesture(Kind::doubleTap, 0); }
    static ShortcutGesture holdStarted() { return ShortcutGesture(Kind::holdStarted, 0); }
    static ShortcutGesture fnDown() { return ShortcutGesture(Kind::fnDown, 0); }
    static ShortcutGesture fnUp() { return ShortcutGesture(Kind::fnUp, 0); }
    static ShortcutGesture from(const ShortcutsKit::ShortcutAction& action);

    Kind kind() const { return m_kind; }
    // Seconds; only holdEnded has one.
    std::optional<double> duration() const
    {
        return m_kind == Kind::holdEnded ? std::optional(m_duration) : std::nullopt;
    }

    // "hold_ended", "tap", "double_tap", "hold_started", "fn_down", "fn_up".
    QString name() const;
    // "hold", "tap", "doubleTap" or "modifier": the activation type a gesture stands for when no
    // handler named one.
    QString activationType() const;
    // The case name, with the hold length in seconds for holdEnded: "holdEnded(0.4567)".
    QString description() const;

    friend bool operator==(const ShortcutGesture& a, const ShortcutGesture& b)
    {
        return a.m_kind == b.m_kind && (a.m_kind != Kind::holdEnded || a.m_duration == b.m_duration);
    }

private:
    ShortcutGesture(Kind kind, double duration) : m_kind(kind), m_duration(duration) {}
    Kind m_kind;
    double m_duration;
};

// Seconds to whole milliseconds, truncated toward zero; not finite gives 0, and values beyond
// the 64-bit range are held at its ends.
qint64 wholeMillisecondsOf(double seconds);

enum class ShortcutDomain { application, dictation, playback, screenshot };

const std::array<ShortcutDomain, 4>& allShortcutDomains();
// 4 for application down to 1 for screenshot; the chain asks higher priorities first.
int priority(ShortcutDomain domain);
QString rawValue(ShortcutDomain domain);

enum class ShortcutDispatchOutcome { accepted, ignored, blocked, noHandler, failed };

// "accepted", "ignored", "blocked", "no_handler", "failed".
QString rawValue(ShortcutDispatchOutcome outcome);
// Exactly those five texts.
std::optional<ShortcutDispatchOutcome> shortcutDispatchOutcomeFromRawValue(const QString& raw);

struct ShortcutContext;

struct ShortcutDispatchResolution
{
    QString shortcutName;
    QString shortcutDomain;
    std::optional<QString> activationType;
    ShortcutDispatchOutcome outcome = ShortcutDispatchOutcome::noHandler;
    TelemetryAttributes extraAttributes;

    // The resolved-dispatch attributes: the context's base attributes, name, domain, outcome,
    // "duration_ms", the activation type when known, then the extra attributes over them.
    TelemetryAttributes telemetryAttributes(const QString& source, qint64 durationMs,
                                            const ShortcutContext& context) const;

    friend bool operator==(const ShortcutDispatchResolution&, const ShortcutDispatchResolution&) = default;
};

struct ShortcutContext
{
    ShortcutsKit::ShortcutIdentifier shortcut;
    ShortcutGesture gesture = ShortcutGesture::tap();
    QDateTime detectedAt;
    std::optional<QString> sourceApplication;
    std::optional<std::uint64_t> observedRawFlags;
    std::optional<std::vector<int>> concurrentlyHeldKeyCodes;
    std::optional<ShortcutsKit::ShortcutDeliverySource> deliverySource;
    // When the key event behind the gesture happened, by the keyboard layer's own clock: the
    // order of presses where several arrive together.
    std::optional<std::uint64_t> eventTimestampNs;

    // Whether the delivered shortcut is `combo`: same key, mask, modifier-only-ness and
    // doubling, and, when the raw flags were observed, no required side contradicted by them.
    // An unset combination matches nothing.
    bool matches(const ShortcutsKit::KeyCombo& combo) const;
    bool matches(const ShortcutsKit::KeyComboPtr& combo) const { return combo && matches(*combo); }

    // Gesture, source, source application and its family, delivery source, hold length.
    TelemetryAttributes telemetryAttributes(const QString& source) const;
    // A handler's "shortcut.triggered" attributes.
    TelemetryAttributes actionTelemetryAttributes(const QString& name, const QString& domain,
                                                  const std::optional<QString>& activationType,
                                                  const QString& actionOutcome, const QString& source,
                                                  const TelemetryAttributes& extra) const;
    // The processor's "shortcut.captured" attributes.
    TelemetryAttributes capturedTelemetryAttributes(const QString& source,
                                                    const std::optional<ShortcutDispatchResolution>& resolution) const;
};

// The playback speed and skip shortcuts, registered only while something is read aloud.
enum class SessionOnlyTransportShortcut { increaseSpeed, decreaseSpeed, forward, backward };

// Their four playback setting keys. Built once; any thread.
const QSet<QString>& sessionOnlyTransportSettingKeys();

} // namespace vorela
