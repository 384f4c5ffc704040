// What surrounds a paste: the clipboard's state, the modifier keys held, the frontmost
// application and whether accessibility still works. The probe is synchronous and is called on
// the main thread before and after a paste; its platform sources must answer at once or within
// their own short bound.
#pragma once

#include "AccessibilityKit/ax_app_family.h"
#include "AccessibilityKit/ax_app_lifecycle_source.h"

#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <optional>

namespace AccessibilityKit {

enum class AXWriteModifierKey { command, shift, control, option, capsLock, function };

template<>
struct AXAllCases<AXWriteModifierKey>
{
    static constexpr std::array values{AXWriteModifierKey::command,  AXWriteModifierKey::shift,
                                       AXWriteModifierKey::control,  AXWriteModifierKey::option,
                                       AXWriteModifierKey::capsLock, AXWriteModifierKey::function};
};

QString rawValue(AXWriteModifierKey key);

// The modifier keys down at this moment, in the order of AXWriteModifierKey (command is the
// Super key here; function only where the keyboard reports one). The X11 implementation reads
// the key map (XQueryKeymap) and the lock state; it must not block on anything but the server.
class AXHeldModifierProbing
{
public:
    virtual ~AXHeldModifierProbing() = default;
    virtual QList<AXWriteModifierKey> heldModifiers() = 0;
};

// The clipboard as the environment probe sees it. Both calls come on the main thread and must
// not wait on another application longer than 50 ms.
class AXPasteboardStateSource
{
public:
    virtual ~AXPasteboardStateSource() = default;
    // Counts every change of the clipboard's owner, a re-set by the same owner included.
    virtual qint64 changeCount() = 0;
    // UTF-16 length of the clipboard's plain text: our own payload's at once; another owner's
    // fetched off the main thread and waited for at most 50 ms; 0 when there is no text or no
    // answer came in time.
    virtual qint64 plainTextLength() = 0;
};

struct AXWriteEnvironment
{
    qint64 clipboardLength = 0;
    qint64 clipboardChangeCount = 0;
    // The frontmost application when the probe ran.
    std::optional<QString> clipboardOwnerBundleId;
    QList<AXWriteModifierKey> modifierKeysDown;
    std::optional<QString> focusedElementHash;
    bool accessibilityIsFunctioning = true;

    // Nothing on the clipboard, no keys, accessibility working.
    static const AXWriteEnvironment& neutral();
    bool operator==(const AXWriteEnvironment&) const = default;
};

class AXWriteEnvironmentProbing
{
public:
    virtual ~AXWriteEnvironmentProbing() = default;
    virtual AXWriteEnvironment probe(const std::optional<QString>& focusedElementHash) = 0;
};

class AXSystemWriteEnvironmentProbe final : public AXWriteEnvironmentProbing
{
public:
    using FrontmostApplication = std::function<std::optional<AXFrontmostApplication>()>;

    // Every source is asked afresh at each probe; nothing is kept between probes.
    AXSystemWriteEnvironmentProbe(std::shared_ptr<AXPasteboardStateSource> pasteboard,
                                  std::shared_ptr<AXHeldModifierProbing> modifiers,
                                  FrontmostApplication frontmostApplication, std::function<bool()> isTrusted);

    AXWriteEnvironment probe(const std::optional<QString>& focusedElementHash) override;

    // The keys the probe reports, in its order; command is never among them.
    static QList<AXWriteModifierKey> reportedModifiers(const QList<AXWriteModifierKey>& held);

private:
    std::shared_ptr<AXPasteboardStateSource> m_pasteboard;
    std::shared_ptr<AXHeldModifierProbing> m_modifiers;
    FrontmostApplication m_frontmostApplication;
    std::function<bool()> m_isTrusted;
};

} // namespace AccessibilityKit
