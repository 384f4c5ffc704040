import Vorela.OnboardingFlow

OnboardingDemoScene {
    duration: 6
    listens: false
    appTitle: "Mail"
    message: "Hi Sam, thanks for the draft. I added two comments and it is ready to send."
}
