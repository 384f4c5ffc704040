#pragma once
// What the e-mail sign-in form works on: the sign-in step's model implements it, tests give their
// own. Main thread only; every NOTIFY signal is raised on a real change only.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace OnboardingFlow {

class OnboardingAuthFormViewModelType : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(OnboardingAuthFormViewModelType)
    QML_UNCREATABLE("the sign-in step makes its model")
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    // A null text: no error.
    Q_PROPERTY(QString errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isSigningIn READ isSigningIn NOTIFY isSigningInChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY canSubmitChanged)

public:
    using QObject::QObject;

    virtual QString email() const = 0;
    virtual void setEmail(const QString& email) = 0;
    virtual QString password() const = 0;
    virtual void setPassword(const QString& password) = 0;
    virtual QString errorMessage() const = 0;
    virtual void setErrorMessage(const QString& message) = 0;
    virtual bool isSigningIn() const = 0;
    virtual bool canSubmit() const = 0;

    // Each returns at once; progress shows through isSigningIn, failure through errorMessage.
    Q_INVOKABLE virtual void signInWithApple() = 0;
    Q_INVOKABLE virtual void signInWithGoogle() = 0;
    Q_INVOKABLE virtual void submit() = 0;

Q_SIGNALS:
    void emailChanged();
    void passwordChanged();
    void errorMessageChanged();
    void isSigningInChanged();
    void canSubmitChanged();
};

} // namespace OnboardingFlow
