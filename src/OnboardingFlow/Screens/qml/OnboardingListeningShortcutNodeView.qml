// The listening shortcut screen: the shared shortcut step view over its model.
import Vorela.OnboardingFlow

OnboardingShortcutStepView {
    objectName: "onboarding.listeningShortcut"
}
