#include "AccessibilityKit/ax_write_environment.h"

namespace AccessibilityKit {

QString rawValue(AXWriteModifierKey key)
{
    switch (key) {
    case AXWriteModifierKey::command:
        return QStringLiteral("command");
    case AXWriteModifierKey::shift:
        return QStringLiteral("shift");
    case AXWriteModifierKey::control:
        return QStringLiteral("control");
    case AXWriteModifierKey::option:
        return QStringLiteral("option");
    case AXWriteModifierKey::capsLock:
        return QStringLiteral("capsLock");
    case AXWriteModifierKey::function:
        return QStringLiteral("function");
    }
    return {};
}

const AXWriteEnvironment& AXWriteEnvironment::neutral()
{
    static const AXWriteEnvironment environment;
    return environment;
}

AXSystemWriteEnvironmentProbe::AXSystemWriteEnvironmentProbe(std::shared_ptr<AXPasteboardStateSource> pasteboard,
                                                             std::shared_ptr<AXHeldModifierProbing> modifiers,
                                                             FrontmostApplication frontmostApplication,
                                                             std::function<bool()> isTrusted)
    : m_pasteboard(std::move(pasteboard))
    , m_modifiers(std::move(modifiers))
    , m_frontmostApplication(std::move(frontmostApplication))
    , m_isTrusted(std::move(isTrusted))
{
}

QList<AXWriteModifierKey> AXSystemWriteEnvironmentProbe::reportedModifiers(const QList<AXWriteModifierKey>& held)
{
    static constexpr std::array order{AXWriteModifierKey::shift, AXWriteModifierKey::control,
                                      AXWriteModifierKey::option, AXWriteModifierKey::capsLock,
                                      AXWriteModifierKey::function};
    QList<AXWriteModifierKey> reported;
    for (const AXWriteModifierKey key : order) {
        if (held.contains(key))
            reported.append(key);
    }
    return reported;
}

AXWriteEnvironment AXSystemWriteEnvironmentProbe::probe(const std::optional<QString>& focusedElementHash)
{
    AXWriteEnvironment environment;
    environment.clipboardLength = m_pasteboard->plainTextLength();
    environment.clipboardChangeCount = m_pasteboard->changeCount();
    if (m_frontmostApplication) {
        if (const std::optional<AXFrontmostApplication> frontmost = m_frontmostApplication())
            environment.clipboardOwnerBundleId = frontmost->bundleId;
    }
    environment.modifierKeysDown = reportedModifiers(m_modifiers->heldModifiers());
    environment.focusedElementHash = focusedElementHash;
    environment.accessibilityIsFunctioning = m_isTrusted && m_isTrusted();
    return environment;
}

} // namespace AccessibilityKit
