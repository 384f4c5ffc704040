#pragma once

// Keeps the desktop from acting on the fn key while the program consumes it, and puts the
// user's setting back afterwards. Both changes outlive the program, so each leaves a mark in
// our settings and the next start undoes what an unclean exit left behind.
//
// X11 desktops have no fn-key setting and no hot key bound to fn (it is Right Control here), so
// the production platform has none of the three calls: nothing is backed up, and a start after a
// crash restores and reports nothing. A platform with such a setting plugs in its three calls.

#include "Foundation/log.h"
#include "Foundation/user_defaults.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace ShortcutsKit {

// A call left empty: the system has no such setting or hot key.
struct FnKeySuppressorPlatform
{
    // The system's fn usage value; none when absent or not a number.
    std::function<std::optional<qint64>()> readFnUsageType;
    // Sets the value, synchronises it and tells the system about the change.
    std::function<void(qint64)> writeFnUsageType;
    // Enables or disables the system's hot key bound to fn.
    std::function<void(bool enabled)> setFnHotKeyEnabled;

    // This desktop: no such setting or hot key (all three empty).
    static FnKeySuppressorPlatform none();
};

class FnKeySuppressor
{
public:
    static constexpr std::int32_t kSymbolicHotKey = 164;
    static constexpr qint64 kDoNothing = 0;
    // Backed up when the system has no value.
    static constexpr qint64 kFallbackUsageType = 2;
    static const QString savedFnUsageTypeKey;
    static const QString fnHotKeyDisabledKey;

    // Undoes what an unclean exit left behind. `defaults` keeps the backed-up value and the mark
    // across runs: the application's own settings store, which outlives the suppressor.
    FnKeySuppressor(fdn::Logger logger, QString instanceId, fdn::UserDefaults& defaults,
                    FnKeySuppressorPlatform platform = FnKeySuppressorPlatform::none());

    void setFnKeyConsumption(bool on);
    // Switches suppression off if it is on and puts back a saved value.
    void restore();
    // The same for teardown, leaving the hot-key mark set so the next start reports it.
    void restoreForTeardown();
    QString describeFnUsageType() const;
    static QString describeFnUsageType(std::optional<qint64> value);

    bool isFnHotKeyDisabled() const { return m_fnHotKeyDisabled; }

private:
    void recoverFromUncleanShutdown();
    void saveAndSuppress();
    void restorePreference();
    std::optional<qint64> backup() const;
    void setHotKeyEnabled(bool enabled);
    void debug(const QString& message) const;

    fdn::Logger m_logger;
    QString m_instanceId;
    fdn::UserDefaults& m_defaults;
    FnKeySuppressorPlatform m_platform;
    bool m_fnHotKeyDisabled = false;
};

} // namespace ShortcutsKit
