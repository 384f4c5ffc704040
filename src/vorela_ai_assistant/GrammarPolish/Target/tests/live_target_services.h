#pragma once
// The live accessibility and the desktop's writers of a desktop composition for the write-back
// tests: the field's process in front as the kit's tracker has it, the composition's paste (with
// markup too), typed keys through the session's keyboard.
#include "GrammarPolish/Target/grammar_polish_hover.h"
#include "GrammarPolish/Target/grammar_polish_target_access.h"

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "AccessibilityKit/ax_keystroke_writer.h"
#include "Platform/Input/keyboard_input.h"

#include <memory>

namespace vorela::grammar_polish::testing {

struct LiveDesktop
{
    AccessibilityKit::AXImmediateElementAccess& access;
    std::shared_ptr<AccessibilityKit::AXFrontmostApplicationTracker> frontmost;
    // Made later than the services: read at each write.
    std::unique_ptr<AccessibilityKit::AccessibilityKitComposition>& composition;
    qint32 pid = 0;
    std::optional<QString> bundle;
};

inline void useLiveServices(GrammarPolishTargetServices& services,
                            std::shared_ptr<AccessibilityKit::AXKeystrokeWriter>& keystrokes, LiveDesktop desktop,
                            const std::shared_ptr<Platform::Input::KeyboardInput>& keyboard)
{
    using namespace AccessibilityKit;
    keystrokes = std::make_shared<AXKeystrokeWriter>(std::make_shared<SystemKeyEventSink>(keyboard),
                                                     std::make_shared<SystemHeldModifierProbe>(keyboard),
                                                     [] { return AXSecureInputAssessment::undetermined(); });
    services.access = std::make_shared<LiveGrammarPolishElementAccess>(desktop.access);
    services.editorIdentities = std::make_shared<GrammarPolishAmbientEditorIdentityRegistry>();
    services.hoverQueue = std::make_shared<GrammarPolishHoverResolutionExecutor>();
    services.desktop.frontmostApplication =
        [frontmost = desktop.frontmost]() -> std::optional<GrammarPolishFrontmostApplicationSnapshot> {
        const std::optional<AXFrontmostApplication> front = frontmost->frontmostApplication();
        if (!front)
            return std::nullopt;
        return GrammarPolishFrontmostApplicationSnapshot{front->pid, front->bundleId};
    };
    services.desktop.runningApplication =
        [pid = desktop.pid, bundle = desktop.bundle](qint32 asked) -> std::optional<GrammarPolishRunningApplication> {
        if (asked != pid)
            return std::nullopt;
        return GrammarPolishRunningApplication{bundle};
    };
    services.desktop.activate = [](qint32) { return true; };
    std::unique_ptr<AccessibilityKitComposition>& composition = desktop.composition;
    services.desktop.insertThroughWriter = [&composition](QString text) {
        return composition->dictationServices().insert(std::move(text), AXWriteFallback::abortAndReport, true);
    };
    services.desktop.insertMarkupThroughWriter = [&composition](QString text, QString markup) {
        return composition->dictationServices().insertMarkup(std::move(text), std::move(markup),
                                                             AXWriteFallback::abortAndReport);
    };
    services.desktop.copySelectionMarkup = [&composition] {
        return composition->dictationServices().copySelectionMarkup();
    };
    services.desktop.copyAllMarkup = [&composition, &keystrokes]() -> QCoro::Task<std::optional<QString>> {
        if (!co_await keystrokes->pressKeys(AccessibilityKit::AXKeyCodes::a, AccessibilityKit::AXKeyFlags::control, 1))
            co_return std::nullopt;
        co_return co_await composition->dictationServices().copySelectionMarkup();
    };
    services.desktop.typeText = [&keystrokes](QString text) { return keystrokes->typeText(std::move(text)); };
    services.desktop.pressKey = [&keystrokes](quint16 key) { return keystrokes->pressKey(key); };
    services.desktop.pressChord = [&keystrokes](quint16 key, quint64 flags, int times) {
        return keystrokes->pressKeys(key, flags, times);
    };
    services.desktop.canTypeKeys = [keyboard] { return keyboard->canType(); };
    services.desktop.ownBundleIdentifier = QStringLiteral("vorela");
    services.desktop.primaryScreenHeight = [] { return 0.0; };
}

} // namespace vorela::grammar_polish::testing
