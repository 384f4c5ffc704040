#pragma once

// The identity service's client as the authentication module uses it: one shared object that
// signs in, keeps the signed-in user and answers that user's ID token requests.
//
// Failures are IdentityError; a fired stop token gives fdn::CancellationError. Every operation
// may be called from any thread and continues on the caller's executor.

#include "OnlineServices/Identity/identity_error.h"
#include "OnlineServices/Identity/identity_types.h"

#include "Foundation/value.h"

#include <QCoro/QCoroTask>

#include <stop_token>

namespace Platform {

class IdentityAuth
{
public:
    virtual ~IdentityAuth() = default;

    // The signed-in user, or null. Known at once at start-up when a session was kept.
    virtual IdentityUserPtr currentUser() const = 0;

    virtual QCoro::Task<IdentitySignInResult> signIn(IdentityCredential credential, std::stop_token stop = {}) = 0;
    virtual QCoro::Task<IdentitySignInResult> signInWithCustomToken(QString token, std::stop_token stop = {}) = 0;
    virtual QCoro::Task<IdentitySignInResult> signIn(QString email, QString password, std::stop_token stop = {}) = 0;
    virtual QCoro::Task<IdentitySignInResult> createUser(QString email, QString password,
                                                         std::stop_token stop = {}) = 0;
    // Ends the session here at once. Throws IdentityError when the kept session could not be
    // cleared; the user is signed out here all the same.
    virtual void signOut() = 0;
    virtual QCoro::Task<void> sendPasswordReset(QString email, std::stop_token stop = {}) = 0;

    // The user's ID token: the kept one while it stays valid long enough, else a new one;
    // always a newly issued one with `forceRefresh`. A user whose session has ended gets
    // nullUser.
    virtual QCoro::Task<QString> idToken(IdentityUserPtr user, bool forceRefresh, std::stop_token stop = {}) = 0;

    // Keeps the session in the secrets of this group of applications from now on, and takes
    // up the session kept there. Throws IdentityError (keychainError) for a group it cannot use.
    virtual void useAccessGroup(const QString& group) = 0;

    // A session that ended without signOut(): the service revoked or disabled it, or its kept
    // secret is gone. Sent on the client's own thread.
    virtual fdn::Subject<IdentitySessionEnd>& sessionEnded() = 0;

    // A session taken up again after start, from its kept secret, when what kept its user was
    // lost (an unreadable defaults file); null when that ended with nothing taken up. Sent once,
    // and once more, as a new user of the same session, when the service confirms a session
    // taken up without it and gives other public fields; on the client's own thread; none by
    // default.
    virtual fdn::Subject<IdentityUserPtr>* sessionRestored() { return nullptr; }
    // Whether that taking up is still under way; from any thread.
    virtual bool isRestoringSession() const { return false; }

    // Whether the signed-in user's kept session can be read from its keyring now. While it
    // cannot (locked, or no keyring answers) the user stays signed in, token requests fail, and
    // the session goes on by itself once the keyring answers; only a keyring that answers that
    // the secret is gone signs the user out. Readable while nobody is signed in. Changes on the
    // client's own thread; none by default.
    virtual fdn::CurrentValue<KeyringAccess>* keyringAccess() { return nullptr; }
    // Asks the keyring to unlock: the desktop shows its own prompt. From any thread.
    virtual void requestKeyringUnlock() {}
};

} // namespace Platform
