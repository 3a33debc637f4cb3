/*
 * Gives each AuthFailureCode its sentence for the user and its diagnostic text. userText searches
 * a constant table and passes the sentence pair to core::sentenceText, while toString picks a name
 * by the enumerator's number. A new code therefore needs an entry in both places.
 */
#include "features/auth/model/auth_failure.h"

namespace orbelin::auth {

namespace {

using Texts = core::ErrorSentence;

struct AuthRow {
    AuthFailureCode code;
    std::optional<Texts> texts;  // none: nothing to show
};

// Rows are matched by code, so their order is free, unlike that of the names in toString.
constexpr AuthRow kAuthFailures[] = {
    {AuthFailureCode::invalidCredentials,
     Texts{u"Wrong email or password", u"Имэйл эсвэл нууц үг буруу"}},
    {AuthFailureCode::emailInUse, Texts{u"An account with this email already exists. Sign in.",
                                        u"Энэ имэйлээр бүртгэл бий. Нэвтэрнэ үү"}},
    {AuthFailureCode::weakPassword, Texts{u"Password is too weak", u"Нууц үг хэт сул"}},
    {AuthFailureCode::tooManyAttempts, core::errorSentences::tooManyAttempts},
    {AuthFailureCode::accountConflict,
     Texts{u"This email is linked to another account. Sign in the way you did the first time.",
           u"Энэ имэйл өөр бүртгэлтэй холбоотой. Анх ашигласан аргаараа нэвтэрнэ үү"}},
    {AuthFailureCode::signInFailed,
     Texts{u"Couldn't sign in. Please try again.", u"Нэвтэрч чадсангүй. Дахин оролдоно уу"}},
    {AuthFailureCode::network, core::errorSentences::network},
    {AuthFailureCode::accountBanned, core::errorSentences::accountBanned},
    {AuthFailureCode::accountDeleted, core::errorSentences::accountDeleted},
    {AuthFailureCode::appCheckFailed, core::errorSentences::appCheckFailed},
    {AuthFailureCode::cancelled, std::nullopt},
};

}  // namespace

QString toString(AuthFailureCode code) {
    // Indexed by the enumerator's value: tooManyAttempts is 3 and reads the fourth name. A code
    // without a name here would read past the end.
    static const char* const names[] = {
        "invalidCredentials", "emailInUse",     "weakPassword", "tooManyAttempts",
        "accountConflict",    "signInFailed",   "network",      "accountBanned",
        "accountDeleted",     "appCheckFailed", "cancelled",
    };
    return QStringLiteral("AuthFailureCode.") + QLatin1String(names[static_cast<int>(code)]);
}

QString AuthFailure::toString() const {
    // The qualification is needed: inside the class a plain toString finds the member, which takes
    // no argument.
    return QStringLiteral("AuthFailure(") + auth::toString(code_) + QStringLiteral(")");
}

std::optional<QString> AuthFailure::userText(const core::AppLocalizations& texts) const {
    for (const AuthRow& row : kAuthFailures) {
        if (row.code == code_) {
            // A row without texts (cancelled) gives none, which differs from having no row at all.
            return row.texts ? std::optional<QString>(core::sentenceText(texts, *row.texts))
                             : std::nullopt;
        }
    }
    // Reached only when the table has no row for the code, so a forgotten row still shows a
    // sentence.
    return core::sentenceText(texts, core::errorSentences::generic);
}

}  // namespace orbelin::auth
