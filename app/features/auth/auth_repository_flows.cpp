// The sign-in flows of AuthRepository: provider sign-in, verification check, backend exchange.
#include "core/api/api_client.h"
#include "core/base/clock.h"
#include "core/base/error_type.h"
#include "core/base/log.h"
#include "features/auth/auth_repository.h"
#include "features/auth/device_name.h"
#include "features/auth/identity/guard_identity_call.h"
#include "features/auth/identity/identity_toolkit_client.h"
#include "features/auth/oauth/apple_sign_in_result.h"

#include <QtCore/QPointer>

namespace orbelin::auth {

namespace {

// Call it only inside a catch block; elsewhere there is no current exception to name.
QString currentTypeName() {
    return core::typeNameOf(std::current_exception());
}

bool hasCode(const core::ApiError& error, const char* code) {
    return error.code() == QLatin1String(code);
}

// The app-check source did not answer within its limit.
class AppCheckTimeout : public std::exception {
public:
    const char* what() const noexcept override { return "AppCheckTimeout"; }
};

// Cancels `limit` after the delay unless `stop` is cancelled first.
QCoro::Task<void> cancelAfter(core::Clock& clock, std::chrono::milliseconds delay,
                              core::CancelTokenPtr limit, core::CancelTokenPtr stop) {
    // Bound to a local first: g++ 12 destroys the temporaries of a co_await expression
    // twice.
    auto sleeping = core::sleepFor(clock, delay, std::move(stop));
    const bool passed = co_await std::move(sleeping);
    // False means `stop` ended the sleep early; `limit` then stays uncancelled.
    if (passed) {
        limit->cancel(QLatin1String("app check limit"));
    }
}

}  // namespace

// The order decides. Cancellation and network trouble are recognised by kind before any code is
// looked at. A rate limit is accepted by status or by code and is the one case that carries the
// retry delay. Banned and deleted need both status 403 and the code, so ACCOUNT_BANNED with status
// 400 ends as signInFailed, as does everything unrecognised.
AuthFailure mapApiErrorToAuthFailure(const core::ApiError& error) {
    using core::ApiErrorKind;
    if (error.kind() == ApiErrorKind::cancelled) {
        return AuthFailure(AuthFailureCode::cancelled);
    }
    if (error.kind() == ApiErrorKind::network) {
        return AuthFailure(AuthFailureCode::network);
    }
    if (error.status() == 429 || hasCode(error, "RATE_LIMITED")) {
        return AuthFailure(AuthFailureCode::tooManyAttempts, error.retryAfter());
    }
    if (hasCode(error, "ACCOUNT_CONFLICT")) {
        return AuthFailure(AuthFailureCode::accountConflict);
    }
    if (hasCode(error, "APP_CHECK_FAILED")) {
        return AuthFailure(AuthFailureCode::appCheckFailed);
    }
    if (error.status() == 403 && hasCode(error, "ACCOUNT_BANNED")) {
        return AuthFailure(AuthFailureCode::accountBanned);
    }
    if (error.status() == 403 && hasCode(error, "ACCOUNT_DELETED")) {
        return AuthFailure(AuthFailureCode::accountDeleted);
    }
    return AuthFailure(AuthFailureCode::signInFailed);
}

// pendingIdentityClear_ is declared before the identity fields, so setting it in the initialiser
// list would run forgetIdentity() on members that are not constructed yet.
AuthRepository::AuthRepository(core::ApiClient& api, SignInServices services, QObject* parent)
    : QObject(parent)
    , api_(api)
    , services_(std::move(services))
    , tasks_(QStringLiteral("auth repository"), lcAuth) {
    // Completed at creation; set here, after the identity fields exist.
    pendingIdentityClear_ = core::SharedFuture<void>::fromTask(clearIdentitySession());
}

AuthRepository::~AuthRepository() = default;

IdentityToolkitClient& AuthRepository::identity() {
    if (!services_.identity) {
        // Only a repository built for the account calls lacks one.
        throw AuthFailure(AuthFailureCode::signInFailed);
    }
    return *services_.identity;
}

// Trims the e-mail but passes the password on exactly as typed. The typed address also goes to
// completeSignIn, which falls back on it when the identity provider returns none.
QCoro::Task<SignInOutcome> AuthRepository::signInWithPassword(QString email, QString password) {
    QPointer<AuthRepository> self(this);
    // Read before the first wait. exchangeIdToken and storeBackendSession compare it with the
    // client's current value, so a sign-out or session end during this flow stops it from
    // installing a session.
    const std::uint64_t g = api_.sessionGeneration();
    const QString trimmed = email.trimmed();
    IdentityToolkitClient& client = identity();
    auto call = [&client, trimmed, password] {
        return client.signInWithPassword(trimmed, password);
    };
    const IdentityTokens tokens = co_await guardIdentityCall(std::move(call));
    // The repository can be destroyed while the coroutine is suspended. The QPointer is null then,
    // and touching a member would be a use after free, so this check follows the wait and comes
    // before the next member access.
    if (!self) {
        throw AuthFailure(AuthFailureCode::cancelled);
    }
    // Kept before the verification check, so that an unverified user can go on with
    // recheckVerification or resendVerification without the password.
    identitySession_ = tokens;
    co_return co_await completeSignIn(tokens, g, trimmed);
}

// Takes no session generation, because it stops before the backend exchange; recheckVerification
// takes its own when the user continues.
QCoro::Task<SignInOutcome> AuthRepository::signUp(QString email, QString password) {
    QPointer<AuthRepository> self(this);
    const QString trimmed = email.trimmed();
    IdentityToolkitClient& client = identity();
    auto call = [&client, trimmed, password] {
        return client.signUp(trimmed, password);
    };
    const IdentityTokens tokens = co_await guardIdentityCall(std::move(call));
    if (!self) {
        throw AuthFailure(AuthFailureCode::cancelled);
    }
    identitySession_ = tokens;
    const QString outcomeEmail = tokens.email.isEmpty() ? trimmed : tokens.email;
    // A mail that could not be sent does not fail the sign-up: the account exists and its tokens
    // are already kept, so resendVerification can try again. The reason is logged and the
    // outcome's flag is false.
    QString notSent;
    try {
        co_await client.sendVerificationEmail(tokens.idToken);
    } catch (const FirebaseRestException& error) {
        notSent = error.code();
    } catch (...) {
        notSent = currentTypeName();
    }
    if (!notSent.isEmpty()) {
        core::logFailure(lcAuth, QStringLiteral("verification email not sent"), notSent);
        co_return NeedsVerificationOutcome{outcomeEmail, false};
    }
    co_return NeedsVerificationOutcome{outcomeEmail, true};
}

// The browser flow yields a Google id token, which the identity client trades for its own tokens
// before the common completeSignIn step. An exception from the browser flow is logged and becomes
// signInFailed, while an empty answer is an ordinary SignInCancelled outcome.
QCoro::Task<SignInOutcome> AuthRepository::signInWithGoogle() {
    QPointer<AuthRepository> self(this);
    // Taken before the browser opens, so a session change during that possibly long wait also
    // voids this sign-in.
    const std::uint64_t g = api_.sessionGeneration();
    IdentityToolkitClient& client = identity();
    std::optional<QString> idToken;
    bool failed = false;
    try {
        // Without a flow idToken stays empty, and the code below treats that like a user who
        // cancelled.
        if (services_.google) {
            idToken = co_await services_.google();
        }
    } catch (...) {
        core::logFailure(lcAuth, QStringLiteral("google sign-in failed"), std::current_exception());
        failed = true;
    }
    if (failed) {
        throw AuthFailure(AuthFailureCode::signInFailed);
    }
    if (!self) {
        throw AuthFailure(AuthFailureCode::cancelled);
    }
    if (!idToken) {
        co_return SignInCancelled{};
    }
    const QString token = *idToken;
    auto call = [&client, token] {
        return client.signInWithGoogleIdToken(token);
    };
    const IdentityTokens tokens = co_await guardIdentityCall(std::move(call));
    if (!self) {
        throw AuthFailure(AuthFailureCode::cancelled);
    }
    identitySession_ = tokens;
    co_return co_await completeSignIn(tokens, g);
}

// Follows the same path as signInWithGoogle, with two additions: the raw nonce travels with the id
// token to the identity client, and the name from the result is kept.
QCoro::Task<SignInOutcome> AuthRepository::signInWithApple() {
    QPointer<AuthRepository> self(this);
    const std::uint64_t g = api_.sessionGeneration();
    IdentityToolkitClient& client = identity();
    std::optional<AppleSignInResult> result;
    bool failed = false;
    try {
        if (services_.apple) {
            result = co_await services_.apple();
        }
    } catch (...) {
        core::logFailure(lcAuth, QStringLiteral("apple sign-in failed"), std::current_exception());
        failed = true;
    }
    if (failed) {
        throw AuthFailure(AuthFailureCode::signInFailed);
    }
    if (!self) {
        throw AuthFailure(AuthFailureCode::cancelled);
    }
    if (!result) {
        co_return SignInCancelled{};
    }
    const AppleSignInResult apple = *result;
    auto call = [&client, apple] {
        return client.signInWithAppleIdToken(apple.idToken, apple.rawNonce);
    };
    const IdentityTokens tokens = co_await guardIdentityCall(std::move(call));
    if (!self) {
        throw AuthFailure(AuthFailureCode::cancelled);
    }
    identitySession_ = tokens;
    // Stored beside the tokens, and forgotten together with them in forgetIdentity().
    appleName_ = apple.name;
    co_return co_await completeSignIn(tokens, g);
}

// Asks the identity provider about the account, then either exchanges the id token for a backend
// session or reports that the e-mail still needs verification. The identity session stays in place
// in the second case, so the user can continue from there.
QCoro::Task<SignInOutcome> AuthRepository::completeSignIn(IdentityTokens tokens,
                                                          std::uint64_t generation,
                                                          QString fallbackEmail) {
    QPointer<AuthRepository> self(this);
    IdentityToolkitClient& client = identity();
    const QString idToken = tokens.idToken;
    auto call = [&client, idToken] {
        return client.lookup(idToken);
    };
    const IdentityAccountInfo info = co_await guardIdentityCall(std::move(call));
    if (!self) {
        throw AuthFailure(AuthFailureCode::cancelled);
    }
    providerIds_ = info.providerIds;
    const QString email = !tokens.email.isEmpty() ? tokens.email : fallbackEmail.trimmed();
    // Either source is enough. Tokens from refreshIdentity carry the old flag over, so after the
    // user has followed the link tokens.emailVerified can still be false, and it is the fresh
    // lookup that lets the sign-in through.
    if (info.emailVerified || tokens.emailVerified) {
        co_return co_await exchangeIdToken(email, generation, idToken);
    }
    co_return NeedsVerificationOutcome{email, false};
}

// Lets the source race a timer and treats a missing token as normal: the exchange then simply goes
// without the header.
QCoro::Task<std::optional<QString>> AuthRepository::appCheckToken() {
    if (!services_.appCheck) {
        co_return std::nullopt;
    }
    using Future = core::SharedFuture<std::optional<QString>>;
    const Future future = Future::fromTask(services_.appCheck());
    // The limit needs a clock. Without one the branch below waits for as long as the source takes,
    // and a source that has already answered starts no timer.
    if (!future.isDone() && services_.clock) {
        // Two tokens work in opposite directions: `limit` ends the wait when time is up,
        // `stopTimer` ends the timer when the wait is over. An answer after 2 seconds cancels
        // stopTimer, and limit is never touched. With no answer after 5 seconds, limit is
        // cancelled, `done` is false and the result is none.
        const core::CancelTokenPtr limit = core::CancelToken::create();
        const core::CancelTokenPtr stopTimer = core::CancelToken::create();
        tasks_.start(QStringLiteral("app check limit"),
                     cancelAfter(*services_.clock, kAppCheckLimit, limit, stopTimer));
        std::vector<core::CancelTokenPtr> stops{limit};
        const bool done = co_await Future::waitUntilDoneOr(future, std::move(stops));
        stopTimer->cancel(QLatin1String("app check answered"));
        if (!done) {
            core::logFailure(lcAuth, QStringLiteral("app check token unavailable"),
                             core::typeNameOf(AppCheckTimeout()));
            co_return std::nullopt;
        }
    } else if (!future.isDone()) {
        co_await future;
    }
    try {
        // Read inside the try, so a failure that surfaces here is logged and turned into no token.
        const std::optional<QString> token = future.result();
        co_return token;
    } catch (...) {
        core::logFailure(lcAuth, QStringLiteral("app check token unavailable"),
                         std::current_exception());
    }
    co_return std::nullopt;
}

// Trades the identity provider's id token for a backend session. It collects the attestation token
// and the device descriptor, posts them, repeats the post once if the device is refused, and
// passes the parsed session to storeBackendSession.
QCoro::Task<SignInOutcome> AuthRepository::exchangeIdToken(QString email, std::uint64_t generation,
                                                           QString idToken) {
    QPointer<AuthRepository> self(this);
    const std::optional<QString> appCheck = co_await appCheckToken();
    // The app-check wait can take seconds: the repository may be gone by now.
    if (!self) {
        throw AuthFailure(AuthFailureCode::cancelled);
    }
    const std::optional<core::DeviceDescriptor> device = co_await api_.deviceDescriptor();
    if (!self) {
        throw AuthFailure(AuthFailureCode::cancelled);
    }
    // Two waits have passed since the flow began. If the session changed in the meantime, the
    // attempt is dropped before the backend is asked to create another one.
    if (api_.sessionGeneration() != generation) {
        abortCancelled();
    }

    core::HttpHeaders headers;
    if (appCheck) {
        headers.append({QByteArrayLiteral("X-Firebase-AppCheck"), appCheck->toUtf8()});
    }
    // Shared by both posts, so the second differs from the first only in the device.
    auto bodyFor = [&idToken](const std::optional<core::DeviceDescriptor>& descriptor) {
        core::Json body = core::Json::object();
        body["idToken"] = core::json::fromQString(idToken);
        if (descriptor) {
            body["device"] = descriptor->toJson();
        }
        return body;
    };

    // C++ does not allow co_await inside a catch handler. Errors are therefore carried out in
    // `failure`, and the second post is requested through `resend`, so that the awaits happen
    // after the handlers.
    std::optional<core::ApiError> failure;
    std::optional<core::Session> session;
    try {
        core::Json answer;
        bool resend = false;
        try {
            answer = co_await api_.post(QStringLiteral("/v1/auth/firebase"), bodyFor(device), {},
                                        headers);
        } catch (const core::ApiError& error) {
            // Without a device in the first request there is no name to replace, so the error goes
            // on to the outer handler. A second INVALID_DEVICE ends there too, because the
            // repeated post lies outside this try.
            if (!hasCode(error, "INVALID_DEVICE") || !device) {
                throw;
            }
            resend = true;
        }
        if (resend) {
            if (!self) {
                throw AuthFailure(AuthFailureCode::cancelled);
            }
            // The backend refused this device's name: once more with the default one.
            core::DeviceDescriptor fallback = *device;
            fallback.name = deviceNameFor(fallback.kind, fallback.platform);
            answer = co_await api_.post(QStringLiteral("/v1/auth/firebase"), bodyFor(fallback), {},
                                        headers);
        }
        try {
            session = core::Session::fromJson(answer);
        } catch (...) {
            core::logFailure(lcAuth, QStringLiteral("login: unexpected response"),
                             std::current_exception());
            // Joins the path of the backend's own refusals: the outer handler stores it, and the
            // caller gets an AuthFailure.
            throw core::ApiError::unknown();
        }
    } catch (const core::ApiError& error) {
        failure = error;
    }
    if (!self) {
        throw AuthFailure(AuthFailureCode::cancelled);
    }
    if (failure) {
        // The identity session is kept on purpose here: recheckVerification needs it once the user
        // has verified the address.
        if (hasCode(*failure, "EMAIL_NOT_VERIFIED")) {
            co_return NeedsVerificationOutcome{email, false};
        }
        // With these answers the kept identity is of no further use, so it is forgotten. After
        // others, such as a rate limit or a network failure, it stays, and recheckVerification can
        // repeat the exchange without a new provider sign-in.
        if (hasCode(*failure, "INVALID_ID_TOKEN") || hasCode(*failure, "ACCOUNT_CONFLICT") ||
            hasCode(*failure, "ACCOUNT_BANNED") || hasCode(*failure, "ACCOUNT_DELETED")) {
            co_await clearIdentitySession();
        }
        throw mapApiErrorToAuthFailure(*failure);
    }
    co_return co_await storeBackendSession(*session, generation);
}

// Requires identitySession_ to be set; both callers check that first. The old tokens are copied
// because the member can be reset during the wait.
QCoro::Task<IdentityTokens> AuthRepository::refreshIdentity() {
    QPointer<AuthRepository> self(this);
    IdentityToolkitClient& client = identity();
    const IdentityTokens old = *identitySession_;
    auto call = [&client, old] {
        return client.refreshIdToken(old.refreshToken);
    };
    const RefreshedIdToken refreshed = co_await guardIdentityCall(std::move(call));
    if (!self) {
        throw AuthFailure(AuthFailureCode::cancelled);
    }
    // The refresh answer supplies only the two tokens here, so the address and its verified flag
    // come from the old session.
    const IdentityTokens next{refreshed.idToken, refreshed.refreshToken, old.email,
                              old.emailVerified};
    identitySession_ = next;
    co_return next;
}

QCoro::Task<SignInOutcome> AuthRepository::recheckVerification() {
    const std::uint64_t g = api_.sessionGeneration();
    if (!identitySession_) {
        co_return SignInCancelled{};
    }
    // Refreshed first, because an id token issued before the link was followed still describes the
    // e-mail as unverified.
    const IdentityTokens tokens = co_await refreshIdentity();
    co_return co_await completeSignIn(tokens, g);
}

// Unlike in signUp, a failed send reaches the caller as an exception, and so does a missing
// identity session, which recheckVerification merely reports as cancelled.
QCoro::Task<void> AuthRepository::resendVerification() {
    if (!identitySession_) {
        throw AuthFailure(AuthFailureCode::signInFailed);
    }
    IdentityToolkitClient& client = identity();
    const IdentityTokens tokens = co_await refreshIdentity();
    const QString idToken = tokens.idToken;
    auto call = [&client, idToken] {
        return client.sendVerificationEmail(idToken);
    };
    co_await guardIdentityCall(std::move(call));
}

// Needs only the address, no identity session, so it works while signed out.
QCoro::Task<void> AuthRepository::sendPasswordReset(QString email) {
    IdentityToolkitClient& client = identity();
    const QString trimmed = email.trimmed();
    try {
        co_await client.sendPasswordResetEmail(trimmed);
    } catch (const FirebaseRestException& error) {
        // The same answer whether or not the e-mail has an account.
        if (error.code() != QLatin1String("EMAIL_NOT_FOUND")) {
            throw AuthFailure(mapIdentityErrorCode(error.code()));
        }
    }
}

QCoro::Task<void> AuthRepository::cancelVerification() {
    QPointer<AuthRepository> self(this);
    // A storage failure is only logged. The identity must be forgotten either way, or a later
    // recheckVerification could still resume the sign-in the user gave up.
    try {
        co_await api_.resetSession();
    } catch (...) {
        core::logFailure(lcAuth, QStringLiteral("cancel verification: storage not cleared"),
                         std::current_exception());
    }
    if (self) {
        co_await clearIdentitySession();
    }
}

}  // namespace orbelin::auth
