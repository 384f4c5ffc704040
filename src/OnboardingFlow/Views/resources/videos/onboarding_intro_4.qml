import Vorela.OnboardingFlow

OnboardingDemoScene {
    duration: 6
    listens: false
    appTitle: "Chat"
    message: "Can you review my pull request before lunch? It fixes the login bug."
}
