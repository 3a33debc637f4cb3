/*
 * Reads the identity provider's JSON answers and turns its errors into sign-in failures. The parse
 * functions test the shape before they take a value and throw FirebaseRestException when a
 * required part is missing or has the wrong type. On the error side, identityErrorCode reduces a
 * failed exchange to a code text, and mapIdentityErrorCode translates such texts by exact,
 * case-sensitive comparison. The two share the literal "network", so it must be changed in both
 * places together.
 */
#include "features/auth/identity/identity_readers.h"

#include "core/base/log.h"
#include "features/auth/identity/firebase_rest_exception.h"

#include <string_view>

namespace orbelin::auth {

using core::Json;

namespace {

const QString kBadResponse = QStringLiteral("BAD_RESPONSE");

// An empty text counts as missing, so a caller never receives an empty token. The type test has to
// come before get_ref, which throws the JSON library's own error on a value of another type.
QString requireString(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
        throw FirebaseRestException(kBadResponse);
    }
    return QString::fromStdString(it->get<std::string>());
}

// Absent or null counts as absent; any other non-text is a malformed answer.
QString optionalString(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return {};
    }
    if (!it->is_string()) {
        throw FirebaseRestException(kBadResponse);
    }
    return QString::fromStdString(it->get<std::string>());
}

// The text "true" or the number 1 gives false without an error, so an odd flag leaves the e-mail
// unverified.
bool isExactlyTrue(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

IdentityTokens parseIdentityTokens(const Json& answer) {
    if (!answer.is_object()) {
        throw FirebaseRestException(kBadResponse);
    }
    IdentityTokens tokens;
    tokens.idToken = requireString(answer, "idToken");
    tokens.refreshToken = requireString(answer, "refreshToken");
    tokens.email = optionalString(answer, "email");
    tokens.emailVerified = isExactlyTrue(answer, "emailVerified");
    return tokens;
}

IdentityAccountInfo parseAccountInfo(const Json& answer) {
    const auto users = answer.is_object() ? answer.find("users") : answer.end();
    // The tests run from left to right and each one protects the next: users is dereferenced only
    // after it is known to be a real entry, and front is called only on a non-empty array.
    if (!answer.is_object() || users == answer.end() || !users->is_array() || users->empty() ||
        !users->front().is_object()) {
        throw FirebaseRestException(QStringLiteral("USER_NOT_FOUND"));
    }
    const Json& user = users->front();
    IdentityAccountInfo info;
    info.emailVerified = isExactlyTrue(user, "emailVerified");
    const auto providers = user.find("providerUserInfo");
    // The provider list is optional. If it is absent or no array, providerIds stays empty, and
    // entries without a text "providerId" are skipped instead of failing the lookup.
    if (providers != user.end() && providers->is_array()) {
        for (const Json& provider : *providers) {
            if (!provider.is_object()) {
                continue;
            }
            const auto id = provider.find("providerId");
            if (id != provider.end() && id->is_string()) {
                info.providerIds.append(QString::fromStdString(id->get<std::string>()));
            }
        }
    }
    // Called for its exception alone: a displayName that is neither text nor null makes the whole
    // lookup fail with BAD_RESPONSE.
    optionalString(user, "displayName");  // checked, not kept
    return info;
}

RefreshedIdToken parseRefreshedIdToken(const Json& answer) {
    if (!answer.is_object()) {
        throw FirebaseRestException(kBadResponse);
    }
    // This answer spells its keys with underscores, unlike the "idToken" and "refreshToken" that
    // parseIdentityTokens reads.
    return RefreshedIdToken{requireString(answer, "id_token"),
                            requireString(answer, "refresh_token")};
}

QString identityErrorCode(const core::TransportFailure& failure) {
    const bool answered = failure.kind == core::TransportFailureKind::badResponse;
    if (answered) {
        // A body that is not JSON becomes a null value, which is no object, so an HTML page sent
        // with status 503 ends as "HTTP_503" below.
        const Json body = core::json::tryParse(failure.body).value_or(Json());
        if (body.is_object()) {
            const auto error = body.find("error");
            if (error != body.end() && error->is_object()) {
                const auto message = error->find("message");
                if (message != error->end() && message->is_string() &&
                    !message->get_ref<const std::string&>().empty()) {
                    const std::string& text = message->get_ref<const std::string&>();
                    // "WEAK_PASSWORD : Password should be longer" has its first blank at index 13,
                    // so substr keeps "WEAK_PASSWORD". Without a blank or colon, end is npos and
                    // the whole text is kept.
                    const auto end = text.find_first_of(" :");
                    return QString::fromStdString(text.substr(0, end));
                }
            }
        }
        return QStringLiteral("HTTP_") + QString::number(failure.status);
    }
    return QStringLiteral("network");
}

AuthFailureCode mapIdentityErrorCode(const QString& code) {
    // An unknown e-mail and a wrong password share one failure, so the caller cannot tell which of
    // the two was wrong.
    if (code == QLatin1String("INVALID_LOGIN_CREDENTIALS") ||
        code == QLatin1String("INVALID_PASSWORD") || code == QLatin1String("EMAIL_NOT_FOUND") ||
        code == QLatin1String("INVALID_EMAIL")) {
        return AuthFailureCode::invalidCredentials;
    }
    if (code == QLatin1String("EMAIL_EXISTS")) {
        return AuthFailureCode::emailInUse;
    }
    if (code == QLatin1String("WEAK_PASSWORD")) {
        return AuthFailureCode::weakPassword;
    }
    if (code == QLatin1String("TOO_MANY_ATTEMPTS_TRY_LATER")) {
        return AuthFailureCode::tooManyAttempts;
    }
    if (code == QLatin1String("network")) {
        return AuthFailureCode::network;
    }
    if (code == QLatin1String("FEDERATED_USER_ID_ALREADY_LINKED")) {
        return AuthFailureCode::accountConflict;
    }
    // "BAD_RESPONSE", "USER_NOT_FOUND" and the "HTTP_" codes have no case above, so they also
    // arrive here and become signInFailed.
    qCDebug(lcAuth).noquote() << QStringLiteral("firebase rest error (") + code +
                                     QStringLiteral(")");
    return AuthFailureCode::signInFailed;
}

}  // namespace orbelin::auth
