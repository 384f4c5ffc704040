#include "ShortcutsKit/fn_key_suppressor.h"

#include <QJsonValue>

#include <cmath>

namespace ShortcutsKit {

const QString FnKeySuppressor::savedFnUsageTypeKey = QStringLiteral("ShortcutsKit.savedFnUsageType");
const QString FnKeySuppressor::fnHotKeyDisabledKey = QStringLiteral("ShortcutsKit.fnHotKeyDisabled");

FnKeySuppressorPlatform FnKeySuppressorPlatform::none()
{
    return {};
}

FnKeySuppressor::FnKeySuppressor(fdn::Logger logger, QString instanceId, fdn::UserDefaults& defaults,
                                 FnKeySuppressorPlatform platform)
    : m_logger(std::move(logger))
    , m_instanceId(std::move(instanceId))
    , m_defaults(defaults)
    , m_platform(std::move(platform))
{
    recoverFromUncleanShutdown();
}

QString FnKeySuppressor::describeFnUsageType(std::optional<qint64> value)
{
    if (!value)
        return QStringLiteral("unknown");
    switch (*value) {
    case 0:
        return QStringLiteral("0(Do Nothing)");
    case 1:
        return QStringLiteral("1(Change Input Source)");
    case 2:
        return QStringLiteral("2(Show Emoji & Symbols)");
    case 3:
        return QStringLiteral("3(Start Dictation)");
    default:
        return QString::number(*value) + QLatin1String("(unknown)");
    }
}

QString FnKeySuppressor::describeFnUsageType() const
{
    return describeFnUsageType(m_platform.readFnUsageType ? m_platform.readFnUsageType() : std::nullopt);
}

std::optional<qint64> FnKeySuppressor::backup() const
{
    const auto value = m_defaults.object(savedFnUsageTypeKey);
    if (!value || !value->isDouble())
        return std::nullopt;
    const double number = value->toDouble();
    if (number != std::trunc(number))
        return std::nullopt;
    return qint64(number);
}

void FnKeySuppressor::setHotKeyEnabled(bool enabled)
{
    if (m_platform.setFnHotKeyEnabled)
        m_platform.setFnHotKeyEnabled(enabled);
}

void FnKeySuppressor::debug(const QString& message) const
{
    if (!m_logger.isEnabled(fdn::LogLevel::debug))
        return;
    const QString line = QLatin1Char('[') + m_instanceId + QLatin1String("] ") + message;
    m_logger.debug(line);
}

void FnKeySuppressor::saveAndSuppress()
{
    if (m_defaults.contains(savedFnUsageTypeKey))
        return; // already in place, or left by an earlier run
    if (!m_platform.writeFnUsageType)
        return; // no such setting: nothing changes, so nothing is backed up
    const auto current = m_platform.readFnUsageType ? m_platform.readFnUsageType() : std::nullopt;
    m_defaults.set(savedFnUsageTypeKey, QJsonValue(current.value_or(kFallbackUsageType)));
    if (m_platform.writeFnUsageType)
        m_platform.writeFnUsageType(kDoNothing);
}

void FnKeySuppressor::restorePreference()
{
    const auto saved = backup();
    m_defaults.remove(savedFnUsageTypeKey);
    if (saved && m_platform.writeFnUsageType)
        m_platform.writeFnUsageType(*saved);
}

void FnKeySuppressor::setFnKeyConsumption(bool on)
{
    if (on)
        saveAndSuppress();
    else
        restorePreference();
    setHotKeyEnabled(!on);
    m_fnHotKeyDisabled = on;
    m_defaults.set(fnHotKeyDisabledKey, on);
    debug(QLatin1String("Fn key (Right Ctrl) consumption ") + QLatin1String(on ? "enabled" : "disabled")
          + QLatin1String(" (system fn key action now=") + describeFnUsageType() + QLatin1Char(')'));
}

void FnKeySuppressor::restore()
{
    if (m_fnHotKeyDisabled) {
        setHotKeyEnabled(true);
        m_fnHotKeyDisabled = false;
        m_defaults.set(fnHotKeyDisabledKey, false);
    }
    if (m_defaults.contains(savedFnUsageTypeKey))
        restorePreference();
}

void FnKeySuppressor::restoreForTeardown()
{
    if (m_fnHotKeyDisabled)
        setHotKeyEnabled(true);
    if (const auto saved = backup()) {
        m_defaults.remove(savedFnUsageTypeKey);
        if (m_platform.writeFnUsageType)
            m_platform.writeFnUsageType(*saved);
    }
}

void FnKeySuppressor::recoverFromUncleanShutdown()
{
    // Without the setting or the hot key nothing was changed: marks left by an earlier build go
    // quietly.
    if (m_defaults.boolValue(fnHotKeyDisabledKey)) {
        m_defaults.set(fnHotKeyDisabledKey, false);
        if (m_platform.setFnHotKeyEnabled) {
            setHotKeyEnabled(true);
            debug(QStringLiteral("Restored the Fn key (Right Ctrl) hotkeys from previous unclean shutdown"));
        }
    }
    if (const auto saved = backup()) {
        m_defaults.remove(savedFnUsageTypeKey);
        if (m_platform.writeFnUsageType) {
            m_platform.writeFnUsageType(*saved);
            debug(QLatin1String("Restored the system fn key action=") + QString::number(*saved)
                  + QLatin1String(" from previous unclean shutdown"));
        }
    }
}

} // namespace ShortcutsKit
