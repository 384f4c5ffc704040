#pragma once
// The sign-in screen's model: the e-mail form's check, one sign-in at a time through the
// authentication contract, the error line, and the answer (new or returning account) it reports.
// Whether and how a sign-in runs is always the service's authenticationState. Main thread.

#include "OnboardingFlow/Views/onboarding_auth_form_view_model.h"
#include "OnboardingFlow/flow_session_state.h"
#include "OnboardingFlow/onboarding_analytics.h"
#include "OnboardingFlow/onboarding_services.h"

#include <QPointer>
#include <QString>
#include <QWindow>

#include <functional>
#include <memory>

namespace OnboardingFlow {

// The e-mail text holds an address somewhere (an unanchored search) and the password has more
// than five user-perceived characters.
bool isSubmittableSignIn(const QString& email, const QString& password);
// Grapheme clusters, as a person counts the characters of a text.
qsizetype userPerceivedLength(const QString& text);

class OnboardingAuthenticationNodeViewModel final : public OnboardingAuthFormViewModelType
{
    Q_OBJECT
    // "google", "apple", "email", or empty while no sign-in runs.
    Q_PROPERTY(QString runningMethod READ runningMethod NOTIFY authenticationStateChanged)
    // QML reads a null text as an empty one: whether the error line shows.
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorMessageChanged)
    // A sign-in runs and waits for the keyring it is kept in to be unlocked.
    Q_PROPERTY(bool waitsForKeyring READ waitsForKeyring NOTIFY waitsForKeyringChanged)

public:
    OnboardingAuthenticationNodeViewModel(OnboardingAnalyticsContext analytics,
                                          std::shared_ptr<OnboardingAuthenticationService> authService,
                                          QPointer<QWindow> window, std::function<void(NodeFinishResult)> onFinish,
                                          QObject* parent = nullptr);
    ~OnboardingAuthenticationNodeViewModel() override;

    QString email() const override { return m_email; }
    void setEmail(const QString& email) override;
    QString password() const override { return m_password; }
    void setPassword(const QString& password) override;
    QString errorMessage() const override { return m_errorMessage; }
    void setErrorMessage(const QString& message) override;
    bool hasError() const { return !m_errorMessage.isNull(); }
    bool isSigningIn() const override;
    bool canSubmit() const override { return isSubmittableSignIn(m_email, m_password); }
    QString runningMethod() const;
    bool waitsForKeyring() const;

    Q_INVOKABLE void signInWithApple() override;
    Q_INVOKABLE void signInWithGoogle() override;
    Q_INVOKABLE void submit() override;
    Q_INVOKABLE void clearError();
    Q_INVOKABLE void unlockKeyring();

    // Where the next attempt is presented: the step's window, the focused one, or one of our own;
    // none in a program without windows.
    QWindow* presentationWindow();

Q_SIGNALS:
    void authenticationStateChanged();
    void waitsForKeyringChanged();

private:
    // `method` is read when the attempt begins, so an e-mail attempt sends the form as it is then.
    void start(const QString& buttonName, std::function<OnboardingAuthMethod()> method);
    void followState();
    void editField(QString& field, const QString& value, void (OnboardingAuthFormViewModelType::*changed)());

    QString m_email;
    QString m_password;
    QString m_errorMessage;
    std::function<void(NodeFinishResult)> m_onFinish;
    OnboardingAnalyticsContext m_analytics;
    std::shared_ptr<OnboardingAuthenticationService> m_authService;
    QPointer<QWindow> m_window;
    std::unique_ptr<QWindow> m_fallbackWindow;
    bool m_wasSigningIn = false;
    bool m_waitedForKeyring = false;
};

} // namespace OnboardingFlow
