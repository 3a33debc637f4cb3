/*
 * Holds the wording of the sign-in screens as English and Mongolian pairs and returns the one for
 * the active language. Fixed sentences go through pick, sentences whose inserted name or address
 * sits in a different place in each language are joined first and given to core::pickText whole,
 * and the general error and the banned and deleted notices come from the shared
 * core::errorSentences. The object stores nothing but a reference to the localizations, which must
 * outlive it, and chooses the language anew at each call.
 */
#include "features/auth/screens/auth_texts.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/user_facing_error.h"

namespace orbelin::auth {

// Both arguments must be zero-terminated, as u"" literals are, because fromUtf16 is given no
// length and reads up to the zero. Both are converted on every call and pickText then keeps one.
QString AuthTexts::pick(const char16_t* english, const char16_t* mongolian) const {
    return core::pickText(texts_, QString::fromUtf16(english), QString::fromUtf16(mongolian));
}

QString AuthTexts::heroHeading() const {
    return pick(u"Conversations that feel close.", u"Ойр дотно мэдрэмжтэй яриа.");
}
QString AuthTexts::heroBody() const {
    return pick(u"Message your friends, share your moments and call anyone — from any device.",
                u"Найзууддаа мессеж бичиж, мөч бүрээ хуваалцаж, хэн рүү ч залгаарай — ямар ч "
                u"төхөөрөмжөөс.");
}
QString AuthTexts::emailLabel() const {
    return pick(u"Email", u"Имэйл");
}
QString AuthTexts::passwordLabel() const {
    return pick(u"Password", u"Нууц үг");
}
QString AuthTexts::orText() const {
    return pick(u"or", u"эсвэл");
}
QString AuthTexts::loading() const {
    return pick(u"Loading", u"Ачаалж байна");
}
QString AuthTexts::cooldown(int seconds) const {
    // arg runs after the language is chosen, so both texts must contain %1: 30 gives "Try again in
    // 30 s". Zero is not treated specially and would read "0 s".
    return pick(u"Try again in %1 s", u"%1 секундын дараа оролдоно уу").arg(seconds);
}
// The five legal texts form one sentence when joined in the order prefix, terms, and, privacy,
// suffix: "By continuing you agree to the Terms of Service and the Privacy Policy." The spaces
// between the parts belong to the prefix and to legalAnd, so trimming those would run the words
// together.
QString AuthTexts::legalPrefix() const {
    return pick(u"By continuing you agree to the ", u"Үргэлжлүүлснээр та ");
}
QString AuthTexts::legalTerms() const {
    return pick(u"Terms of Service", u"Үйлчилгээний нөхцөл");
}
QString AuthTexts::legalAnd() const {
    return pick(u" and the ", u" болон ");
}
QString AuthTexts::legalPrivacy() const {
    return pick(u"Privacy Policy", u"Нууцлалын бодлого");
}
QString AuthTexts::legalSuffix() const {
    // English needs only the full stop here. Mongolian puts the verb last, so its suffix carries
    // the case ending, which attaches directly to the policy's name, and the words for "agree".
    return pick(u".", u"-ыг зөвшөөрч байна.");
}

QString AuthTexts::welcome() const {
    return pick(u"Welcome", u"Тавтай морил");
}
QString AuthTexts::signInSubtitle() const {
    return pick(u"Sign in to your account", u"Бүртгэлдээ нэвтрэх");
}
QString AuthTexts::forgotPassword() const {
    return pick(u"Forgot password?", u"Нууц үгээ мартсан уу?");
}
QString AuthTexts::signIn() const {
    return pick(u"Sign in", u"Нэвтрэх");
}
QString AuthTexts::signInWithApple() const {
    return pick(u"Sign in with Apple", u"Apple-ээр нэвтрэх");
}
QString AuthTexts::continueWithGoogle() const {
    return pick(u"Continue with Google", u"Google-ээр үргэлжлүүлэх");
}
QString AuthTexts::cancel() const {
    return pick(u"Cancel", u"Болих");
}
QString AuthTexts::newToOrbelin() const {
    return pick(u"New to Orbelin?", u"Orbelin-д шинэ үү?");
}
QString AuthTexts::createAnAccount() const {
    return pick(u"Create an account", u"Бүртгэл үүсгэх");
}

// Explains on the sign-in screen why the session ended, with one sentence for each reason handled
// below. The banned and deleted cases reuse the shared error sentences, so those two read the same
// wherever the sentences are shown.
QString AuthTexts::sessionEndNotice(core::AccountClosed reason) const {
    switch (reason) {
        case core::AccountClosed::banned:
            return core::sentenceText(texts_, core::errorSentences::accountBanned);
        case core::AccountClosed::deleted:
            return core::sentenceText(texts_, core::errorSentences::accountDeleted);
        case core::AccountClosed::superseded:
            // Written for a phone that lost its session to another phone; the phoneChanged text
            // below tells a computer about the same kind of switch.
            return pick(u"You signed in to Orbelin on another phone.",
                        u"Та өөр утсаар Orbelin-д нэвтэрсэн байна.");
        case core::AccountClosed::phoneChanged:
            return pick(u"You signed in on a new phone, so this computer was signed out.",
                        u"Та шинэ утсаар нэвтэрсэн тул энэ компьютерээс гарлаа.");
        case core::AccountClosed::removed:
            return pick(u"This device was signed out from your phone.",
                        u"Энэ төхөөрөмжийг таны утаснаас гаргасан.");
        case core::AccountClosed::limit:
            // The limit of 5 is written into both texts, so a change of the limit means editing
            // both.
            return pick(u"Signed out: at most 5 computers can use your account.",
                        u"Гарлаа: таны бүртгэлийг хамгийн ихдээ 5 компьютер ашиглах боломжтой.");
        case core::AccountClosed::phoneSignedOut:
            return pick(u"You signed out on your phone, so this computer was signed out too.",
                        u"Та утсан дээрээ гарсан тул энэ компьютерээс бас гарлаа.");
    }
    // Reached only by a value that no case names. The switch has no default, which lets compilers
    // warn when a new reason is added without a text.
    return {};
}

QString AuthTexts::createAccount() const {
    return pick(u"Create account", u"Бүртгүүлэх");
}
QString AuthTexts::repeatPassword() const {
    return pick(u"Repeat password", u"Нууц үг давтах");
}
QString AuthTexts::alreadyHaveAccount() const {
    return pick(u"Already have an account? Sign in", u"Бүртгэлтэй юу? Нэвтрэх");
}
QString AuthTexts::resetPassword() const {
    return pick(u"Reset password", u"Нууц үг сэргээх");
}
QString AuthTexts::resetLinkSent() const {
    // Worded to hold whether or not the account exists, so the answer does not reveal which
    // addresses are registered.
    return pick(u"If an account uses this email, we sent a reset link.",
                u"Энэ имэйлээр бүртгэл байвал нууц үг сэргээх линк илгээлээ.");
}
QString AuthTexts::sendLink() const {
    return pick(u"Send link", u"Линк илгээх");
}

QString AuthTexts::verifyTitle() const {
    return pick(u"Verify your email", u"Имэйлээ баталгаажуулна уу");
}
// The address stands in the middle of the English sentence but opens the Mongolian one, so each
// sentence is joined in full before the language is picked.
QString AuthTexts::verifySent(const QString& email) const {
    return core::pickText(
        texts_,
        QStringLiteral("We sent a link to ") + email +
            QStringLiteral(". Open it, then come back here."),
        email + QString::fromUtf16(u" хаяг руу линк илгээлээ. Линкийг нээгээд энд буцаж ирнэ үү."));
}
// Joined like verifySent, as the Mongolian text needs words on both sides of the address. Unlike
// that text it claims no mail was just sent and points to sending a new one.
QString AuthTexts::verifyPrompt(const QString& email) const {
    return core::pickText(
        texts_,
        QStringLiteral("To continue, verify ") + email +
            QStringLiteral(". No link in your inbox? Send a new one below."),
        QString::fromUtf16(u"Үргэлжлүүлэхийн тулд ") + email +
            QString::fromUtf16(
                u" хаягаа баталгаажуулна уу. Линк ирээгүй бол доороос дахин илгээнэ үү."));
}
QString AuthTexts::iveVerified() const {
    return pick(u"I've verified", u"Баталгаажуулсан");
}
QString AuthTexts::resendIn(int seconds) const {
    // Filled in like cooldown: 45 gives "Resend in 45 s".
    return pick(u"Resend in %1 s", u"%1 секундын дараа дахин илгээх").arg(seconds);
}
QString AuthTexts::resendEmail() const {
    return pick(u"Resend email", u"Дахин илгээх");
}
QString AuthTexts::useAnotherEmail() const {
    return pick(u"Use another email", u"Өөр имэйл ашиглах");
}
QString AuthTexts::notVerifiedYet() const {
    return pick(u"Your email isn't verified yet", u"Имэйл хараахан баталгаажаагүй байна");
}
QString AuthTexts::emailSent() const {
    return pick(u"Email sent", u"Имэйл илгээлээ");
}

QString AuthTexts::whatsYourName() const {
    return pick(u"What's your name?", u"Нэрээ оруулна уу");
}
QString AuthTexts::nameLabel() const {
    return pick(u"Name", u"Нэр");
}
QString AuthTexts::continueLabel() const {
    return pick(u"Continue", u"Үргэлжлүүлэх");
}
QString AuthTexts::somethingWentWrong() const {
    return core::sentenceText(texts_, core::errorSentences::generic);
}
QString AuthTexts::tryAgain() const {
    return pick(u"Try again", u"Дахин оролдох");
}
QString AuthTexts::signInAgain() const {
    return pick(u"Sign in again", u"Дахин нэвтрэх");
}

QString AuthTexts::linkUnsupported() const {
    return pick(u"This server doesn't support QR sign-in yet. Sign in with your email below.",
                u"Энэ сервер QR нэвтрэлтийг хараахан дэмжихгүй байна. Доорх имэйлээр нэвтэрнэ үү.");
}
QString AuthTexts::linkTitle() const {
    return pick(u"Sign in with your phone", u"Утсаараа нэвтрэх");
}
QString AuthTexts::linkInstruction() const {
    return pick(
        u"Open Orbelin on your phone → Settings → Devices → Link a computer, and scan this "
        u"code.",
        u"Утсан дээрээ Orbelin нээгээд → Тохиргоо → Төхөөрөмжүүд → Компьютер холбох, энэ "
        u"кодыг уншуулна уу.");
}
QString AuthTexts::linkQrLabel() const {
    return pick(u"QR code to sign in with your phone", u"Утсаараа нэвтрэх QR код");
}
QString AuthTexts::linkNetworkFailed() const {
    return pick(u"Can't reach the server.", u"Сервертэй холбогдож чадсангүй.");
}
QString AuthTexts::linkFailed() const {
    return pick(u"Couldn't show the code.", u"Кодыг харуулж чадсангүй.");
}
QString AuthTexts::signingIn() const {
    return pick(u"Signing in…", u"Нэвтэрч байна…");
}

QString AuthTexts::linkedQuestion() const {
    return pick(u"Is this your account?", u"Энэ таны бүртгэл мөн үү?");
}
QString AuthTexts::yes() const {
    return pick(u"Yes", u"Тийм");
}
QString AuthTexts::no() const {
    return pick(u"No", u"Үгүй");
}

QString AuthTexts::newDeviceSignedIn(const QString& name) const {
    // The name comes last in both languages, so it can be added after the pick; the trailing space
    // in each text separates it.
    return pick(u"New device signed in: ", u"Шинэ төхөөрөмж нэвтэрлээ: ") + name;
}
// Here the name leads in English but sits inside quotation marks in Mongolian, so both sentences
// are built whole first.
QString AuthTexts::refusedTheLink(const QString& name) const {
    return core::pickText(
        texts_, name + QStringLiteral(" refused the link"),
        QString::fromUtf16(u"«") + name + QString::fromUtf16(u"» дээр холболтоос татгалзлаа"));
}
QString AuthTexts::review() const {
    return pick(u"Review", u"Харах");
}
QString AuthTexts::close() const {
    return pick(u"Close", u"Хаах");
}

}  // namespace orbelin::auth
