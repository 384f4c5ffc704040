#pragma once
// A sign-in form model for the form's tests: the model's validation rule (an address somewhere
// in the e-mail text, a password of six characters or more), a settable signing-in state, a
// count of submits and a signal for each attempt; enough of the sign-in step's model for its
// screen to show.

#include "OnboardingFlow/Views/onboarding_auth_form_view_model.h"

#include <QRegularExpression>

class FakeAuthFormViewModel : public OnboardingFlow::OnboardingAuthFormViewModelType
{
    Q_OBJECT
    Q_PROPERTY(int submits MEMBER submits NOTIFY submitsChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY errorMessageChanged)
    Q_PROPERTY(QString runningMethod READ runningMethod CONSTANT)

public:
    using OnboardingAuthFormViewModelType::OnboardingAuthFormViewModelType;

    int submits = 0;

    QString email() const override { return m_email; }
    void setEmail(const QString& email) override
    {
        if (email == m_email)
            return;
        const bool could = canSubmit();
        m_email = email;
        Q_EMIT emailChanged();
        if (could != canSubmit())
            Q_EMIT canSubmitChanged();
    }
    QString password() const override { return m_password; }
    void setPassword(const QString& password) override
    {
        if (password == m_password)
            return;
        const bool could = canSubmit();
        m_password = password;
        Q_EMIT passwordChanged();
        if (could != canSubmit())
            Q_EMIT canSubmitChanged();
    }
    QString errorMessage() const override { return m_error; }
    void setErrorMessage(const QString& message) override
    {
        if (message == m_error && message.isNull() == m_error.isNull())
            return;
        m_error = message;
        Q_EMIT errorMessageChanged();
    }
    bool hasError() const { return !m_error.isNull(); }
    Q_INVOKABLE void clearError() { setErrorMessage(QString()); }
    QString runningMethod() const { return {}; }
    bool isSigningIn() const override { return m_signingIn; }
    Q_INVOKABLE void setSigningIn(bool value)
    {
        if (value == m_signingIn)
            return;
        m_signingIn = value;
        Q_EMIT isSigningInChanged();
    }
    bool canSubmit() const override
    {
        static const QRegularExpression pattern(QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,64}"));
        return pattern.match(m_email).hasMatch() && m_password.size() > 5;
    }
    void signInWithApple() override { Q_EMIT attempted(QStringLiteral("apple")); }
    void signInWithGoogle() override { Q_EMIT attempted(QStringLiteral("google")); }
    void submit() override
    {
        ++submits;
        Q_EMIT submitsChanged();
        Q_EMIT attempted(QStringLiteral("email"));
    }

Q_SIGNALS:
    void submitsChanged();
    void attempted(const QString& method);

private:
    QString m_email;
    QString m_password;
    QString m_error;
    bool m_signingIn = false;
};
