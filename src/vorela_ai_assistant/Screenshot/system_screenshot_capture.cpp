#include "Screenshot/system_screenshot_capture.h"

#include "LoggingSupport/logging_bootstrap.h"
#include "Platform/Input/keyboard_input.h"

#include "Foundation/executor.h"
#include "Foundation/oneshot.h"

#include <variant>

namespace vorela::screenshot {

namespace {

namespace shortcut = Platform::ScreenshotShortcut;
using Platform::Input::KeyAction;
using Platform::Input::Modifier;
using Case = ScreenshotCaptureError::Case;
using Status = shortcut::BindingReading::Status;

constexpr std::uint32_t printKeysym = 0xff61;

struct ModifierKey
{
    std::uint32_t mask;
    Platform::Input::Keysym keysym;
    Modifier modifier;
};

const ModifierKey modifierKeys[] = {
    {shortcut::ModifierMask::control, Platform::Input::Keysyms::controlLeft, Modifier::control},
    {shortcut::ModifierMask::shift, Platform::Input::Keysyms::shiftLeft, Modifier::shift},
    {shortcut::ModifierMask::alt, Platform::Input::Keysyms::altLeft, Modifier::alt},
    {shortcut::ModifierMask::super, Platform::Input::Keysyms::superLeft, Modifier::super},
};

// The user's own held modifiers are let go first, so that exactly the binding's reach the desktop.
QList<KeyAction> keystrokeActions(ShortcutKeys keys)
{
    QList<KeyAction> actions;
    for (const auto& m : modifierKeys)
        actions.append(KeyAction::releaseHeld(m.modifier));
    for (const auto& m : modifierKeys) {
        if (keys.modifiers & m.mask)
            actions.append(KeyAction::key(m.keysym, true));
    }
    actions.append(KeyAction::key(keys.keysym, true));
    actions.append(KeyAction::key(keys.keysym, false));
    for (auto it = std::rbegin(modifierKeys); it != std::rend(modifierKeys); ++it) {
        if (keys.modifiers & it->mask)
            actions.append(KeyAction::key(it->keysym, false));
    }
    return actions;
}

QCoro::Task<bool> postWithXTest(ShortcutKeys keys)
{
    // Never destroyed: its queue's thread must outlive the application object.
    static auto* input = Platform::Input::makeX11KeyboardInput().release();
    const bool posted = co_await input->perform(keystrokeActions(keys));
    co_return posted;
}

using Outcome = std::variant<ScreenshotCaptureResult, ScreenshotCaptureError>;

} // namespace

ShortcutKeys defaultShortcutKeys()
{
    if (shortcut::currentDesktop() == shortcut::Desktop::kde)
        return {printKeysym, shortcut::ModifierMask::super | shortcut::ModifierMask::shift};
    return {printKeysym, shortcut::ModifierMask::control | shortcut::ModifierMask::shift};
}

QString describeKeys(ShortcutKeys keys)
{
    QStringList parts;
    if (keys.modifiers & shortcut::ModifierMask::control)
        parts.append(QStringLiteral("Ctrl"));
    if (keys.modifiers & shortcut::ModifierMask::alt)
        parts.append(QStringLiteral("Alt"));
    if (keys.modifiers & shortcut::ModifierMask::super)
        parts.append(QStringLiteral("Meta"));
    if (keys.modifiers & shortcut::ModifierMask::shift)
        parts.append(QStringLiteral("Shift"));
    parts.append(keys.keysym == printKeysym ? QStringLiteral("Print")
                                            : QStringLiteral("0x") + QString::number(keys.keysym, 16));
    return parts.join(QLatin1Char('+'));
}

SystemScreenshotCapture::SystemScreenshotCapture(SystemScreenshotCaptureEnvironment environment)
    : m_logger(LoggingSupport::LogLabel::qualified(QStringLiteral("SystemShortcutCapture")))
    , m_environment(std::move(environment))
{
    if (!m_environment.readBinding)
        m_environment.readBinding = &shortcut::readCurrentBinding;
    if (!m_environment.postKeystroke)
        m_environment.postKeystroke = &postWithXTest;
    if (!m_environment.defaultKeys)
        m_environment.defaultKeys = &defaultShortcutKeys;
    Q_ASSERT(m_environment.coordinator);
    Q_ASSERT(m_environment.makeMonitor);
}

ShortcutKeys SystemScreenshotCapture::resolveSystemShortcut() const
{
    const fdn::Logger logger(LoggingSupport::LogLabel::qualified(QStringLiteral("SystemShortcutCapture")));
    const ShortcutKeys fallback = m_environment.defaultKeys();
    const QString fallbackName = describeKeys(fallback);
    const auto reading = m_environment.readBinding();
    switch (reading.status) {
    case Status::unreadable:
        logger.debug(
            QStringLiteral("resolveSystemShortcut: desktop screenshot bindings unreadable - falling back to default ")
            + fallbackName);
        return fallback;
    case Status::noEntry:
        logger.debug(
            QStringLiteral("resolveSystemShortcut: area screenshot binding not found - falling back to default ")
            + fallbackName);
        return fallback;
    case Status::invalidEntry:
        logger.debug(QStringLiteral("resolveSystemShortcut: entry = ") + reading.entryText);
        logger.debug(QStringLiteral("resolveSystemShortcut: entry present but value/parameters missing - falling back "
                                    "to default ")
                     + fallbackName);
        return fallback;
    case Status::found:
        break;
    }
    logger.debug(QStringLiteral("resolveSystemShortcut: entry = ") + reading.entryText);
    if (!reading.enabled) {
        logger.error("resolveSystemShortcut: area screenshot binding explicitly disabled");
        throw ScreenshotCaptureError(Case::shortcutDisabled);
    }
    logger.debug(QStringLiteral("resolveSystemShortcut: using existing shortcut keysym=")
                 + QString::number(reading.binding.keysym) + QStringLiteral(" modifiers=")
                 + QString::number(reading.binding.modifiers));
    return reading.binding;
}

QCoro::Task<bool> SystemScreenshotCapture::postShortcutKeystroke(ShortcutKeys keys)
{
    auto post = m_environment.postKeystroke;
    const bool posted = co_await post(keys);
    co_return posted;
}

QCoro::Task<ScreenshotCaptureResult> SystemScreenshotCapture::captureInteractiveImage()
{
    if (m_monitor)
        throw ScreenshotCaptureError::captureFailed(-1);
    const ShortcutKeys keys = resolveSystemShortcut();
    ScreenshotCaptureCoordinator* coordinator = m_environment.coordinator;
    coordinator->beginCapture();
    m_logger.debug("Triggering system shortcut capture...");

    std::weak_ptr<SystemScreenshotCapture> weakSelf = weak_from_this();
    // The rest runs once the current main-thread work has returned.
    co_await fdn::yieldTo(fdn::mainExecutor());
    auto self = weakSelf.lock();
    if (!self) {
        coordinator->endCapture();
        throw ScreenshotCaptureError::captureFailed(-1);
    }
    self->m_monitor = self->m_environment.makeMonitor();
    auto monitor = self->m_monitor;
    const bool posted = co_await self->postShortcutKeystroke(keys);
    if (!posted) {
        self->m_logger.error("Failed to synthesize keyboard event.");
        self->m_monitor.reset();
        coordinator->endCapture();
        throw ScreenshotCaptureError::captureFailed(-1);
    }
    self.reset();

    fdn::OneShot<Outcome> completion;
    // Each ending logs and drops the monitor only while we exist; the count and the caller's
    // outcome happen regardless.
    auto finish = [weakSelf, coordinator, completion](const char* line, Outcome outcome) {
        if (auto capturer = weakSelf.lock()) {
            capturer->m_logger.debug(line);
            capturer->m_monitor.reset();
        }
        coordinator->endCapture();
        completion.resolve(std::move(outcome));
    };
    auto onImage = [finish](QImage image, ScreenshotCaptureDiagnostics diagnostics) {
        finish("Image retrieved from pasteboard.", ScreenshotCaptureResult{std::move(image), diagnostics});
    };
    auto onCancelled = [finish] { finish("Capture cancelled by user.", ScreenshotCaptureError(Case::userCancelled)); };
    auto onBlocked = [finish] {
        finish("Screenshot helper never launched - treating as blocked shortcut.",
               ScreenshotCaptureError(Case::shortcutLikelyBlocked));
    };
    // Held here until the outcome, so that releasing the capturer meanwhile cannot leave the
    // caller waiting forever.
    monitor->start(std::move(onImage), std::move(onCancelled), std::move(onBlocked));

    auto outcome = co_await completion.wait();
    if (auto* error = std::get_if<ScreenshotCaptureError>(&*outcome))
        throw *error;
    co_return std::get<ScreenshotCaptureResult>(std::move(*outcome));
}

} // namespace vorela::screenshot
