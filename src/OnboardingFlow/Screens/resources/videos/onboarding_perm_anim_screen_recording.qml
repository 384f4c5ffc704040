import Vorela.OnboardingFlow

OnboardingDemoScene {
    duration: 6
    listens: true
    appTitle: "Article"
    message: "Drag over any text on the screen and Vorela reads it aloud."
}
