/*
 * Checks which English and Mongolian sentence, if any, errorText gives for an error. The _data
 * slots list the cases with the text expected in both languages, and the matching slot builds the
 * error from each row and passes it to errorText with one text set and then the other. Server
 * codes, client-side API errors, sign-in failures and unrelated exceptions all go through that one
 * function, and the shared expected strings tie their wording together. Comparisons are exact, so
 * a change of wording has to be made here too.
 */
#include "core/api/api_error.h"
#include "core/api/error_text.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/image_unreadable.h"
#include "features/auth/model/auth_failure.h"

#include <QtTest/QtTest>

#include <stdexcept>

using namespace orbelin::core;
using orbelin::auth::AuthFailure;
using orbelin::auth::AuthFailureCode;

namespace {

// The members point at string literals, which live as long as the program, so nothing here owns
// memory. Codes may share a sentence: GIFS_FAILED and GIFS_UNAVAILABLE do, and so do the four rows
// from MEDIA_NOT_FOUND to UPLOAD_FAILED.
struct Expected {
    const char* code;
    const char16_t* english;
    // Punctuation need not match the English: for INVALID_MEDIA the English ends in a full stop
    // and the Mongolian does not, and the test holds both to that.
    const char16_t* mongolian;
};

// Every backend code with its own sentence, written out independently of the code under test.
const Expected kServerCodes[] = {
    {"MEDIA_QUOTA", u"Too many photo uploads. Please try again later.",
     u"Хэт олон зураг илгээсэн байна. Дараа дахин оролдоно уу."},
    {"STORAGE_FULL", u"The server is out of space for new files right now. Please try again later.",
     u"Серверийн зай дүүрсэн тул одоогоор файл илгээх боломжгүй. Дараа дахин оролдоно уу."},
    {"INVALID_MEDIA", u"This image can't be used. Choose another one.",
     u"Энэ зургийг ашиглах боломжгүй. Өөр зураг сонгоно уу"},
    {"GIF_TOO_LARGE", u"This GIF is too large to send", u"Энэ GIF хэт том тул илгээх боломжгүй"},
    {"GIF_NOT_FOUND", u"This GIF is no longer available", u"Энэ GIF олдсонгүй"},
    {"GIFS_FAILED", u"GIFs are not available right now. Try again later",
     u"GIF одоогоор ажиллахгүй байна. Дараа дахин оролдоно уу"},
    {"GIFS_UNAVAILABLE", u"GIFs are not available right now. Try again later",
     u"GIF одоогоор ажиллахгүй байна. Дараа дахин оролдоно уу"},
    {"MEDIA_NOT_FOUND", u"Couldn't upload the photo. Please try again.",
     u"Зураг илгээж чадсангүй. Дахин оролдоно уу"},
    {"MEDIA_MISMATCH", u"Couldn't upload the photo. Please try again.",
     u"Зураг илгээж чадсангүй. Дахин оролдоно уу"},
    {"INVALID_AVATAR", u"Couldn't upload the photo. Please try again.",
     u"Зураг илгээж чадсангүй. Дахин оролдоно уу"},
    {"UPLOAD_FAILED", u"Couldn't upload the photo. Please try again.",
     u"Зураг илгээж чадсангүй. Дахин оролдоно уу"},
    {"INVALID_BIO", u"Bio can be at most 150 characters",
     u"Танилцуулга 150 тэмдэгтээс ихгүй байна"},
    {"USER_NOT_FOUND", u"No user found with that information",
     u"Ийм мэдээлэлтэй хэрэглэгч олдсонгүй"},
    {"PHONE_IN_USE", u"This number is already linked to another account",
     u"Энэ дугаар өөр бүртгэлд холбогдсон байна"},
    {"INVALID_DISPLAY_NAME", u"Name must be 1 to 50 characters", u"Нэр 1–50 тэмдэгт байна"},
    {"DELETE_WINDOW_PASSED", u"Messages can only be deleted within 24 hours",
     u"Зөвхөн 24 цагийн доторх мессежийг устгах боломжтой"},
    {"USER_GONE", u"This person deleted their account", u"Энэ хэрэглэгч бүртгэлээ устгасан"},
    {"BOT_UNAVAILABLE", u"The assistant isn't available right now. Try again later.",
     u"Туслах одоогоор ажиллахгүй байна. Дараа дахин оролдоно уу."},
    {"BOT_CONSENT_REQUIRED", u"Accept the assistant's privacy notice to write to it.",
     u"Туслахад бичихийн тулд нууцлалын мэдэгдлийг зөвшөөрнө үү."},
    {"BLOCKED", u"You can't message this person", u"Энэ хүнд мессеж илгээх боломжгүй"},
    {"MESSAGE_NOT_FOUND", u"This message is no longer available", u"Энэ мессеж устгагдсан байна"},
    {"CANNOT_ADD", u"You can add only friends and people you chat with",
     u"Зөвхөн найз эсвэл чатладаг хүнээ нэмэх боломжтой"},
    {"GROUP_FULL", u"A group has at most 200 members", u"Группт 200-аас олон хүн байж болохгүй"},
    {"NOT_ADMIN", u"Only an admin can do this", u"Үүнийг зөвхөн админ хийнэ"},
    {"NOT_A_MEMBER", u"You are no longer in this group", u"Та энэ группт байхгүй болсон"},
    {"POST_ADMINS_ONLY", u"Only admins can send messages", u"Зөвхөн админ бичих боломжтой"},
    {"ADD_ADMINS_ONLY", u"Only admins can add members", u"Зөвхөн админ гишүүн нэмэх боломжтой"},
    {"PIN_LIMIT", u"At most 10 messages can be pinned",
     u"Хамгийн ихдээ 10 мессеж тогтоох боломжтой"},
    {"MENTION_ALL_ADMINS_ONLY", u"Only admins can mention @all",
     u"Зөвхөн админ @all ашиглах боломжтой"},
    {"EDIT_NOT_ALLOWED", u"This message can't be edited", u"Энэ мессежийг засах боломжгүй"},
    {"EDIT_WINDOW_PASSED", u"Messages can be edited for 48 hours",
     u"Мессежийг 48 цагийн дотор засах боломжтой"},
    {"INVALID_REACTION", u"This reaction can't be used", u"Энэ хариу үйлдлийг ашиглах боломжгүй"},
    {"REACTION_LIMIT", u"A message can have at most 20 different reactions",
     u"Нэг мессежид хамгийн ихдээ 20 төрлийн хариу үйлдэл байна"},
    {"POLL_CLOSED", u"This poll is closed", u"Санал асуулга хаагдсан"},
    {"POLL_ANONYMOUS", u"This poll is anonymous: its votes are not shown",
     u"Энэ санал асуулга нэргүй тул хэн санал өгснийг харуулахгүй"},
    {"PREVIEW_UNAVAILABLE", u"This link has no preview", u"Энэ холбоосын урьдчилан харагдац алга"},
    {"INVALID_GROUP", u"A group's name has 1 to 100 characters",
     u"Группийн нэр 1-100 тэмдэгт байна"},
    {"FRIEND_LIMIT", u"The friend limit has been reached", u"Найзын тоо дээд хязгаартаа хүрсэн"},
    {"REQUEST_NOT_FOUND", u"This request is no longer there", u"Энэ хүсэлт байхгүй болсон байна"},
    {"FRIEND_BLOCKED", u"You can't add this person as a friend",
     u"Энэ хүнийг найзаар нэмэх боломжгүй"},
    {"INVALID_POST", u"The post was not published. Try again",
     u"Пост нийтлэгдсэнгүй. Дахин оролдоно уу"},
    {"POST_NOT_FOUND", u"This post is not available", u"Энэ пост харагдах боломжгүй"},
    {"COMMENT_NOT_FOUND", u"This comment is no longer there", u"Энэ comment байхгүй болсон байна"},
    {"INVALID_COMMENT", u"The comment was not sent", u"Comment илгээгдсэнгүй"},
};

const EnglishTexts kEnglish;
const MongolianTexts kMongolian;

// QStringLiteral builds the string at compile time, so ORBELIN_SUPPORT_EMAIL has to be defined as
// a quoted string literal; a bare address or a const char* variable would not compile.
QString support() {
    return QStringLiteral(ORBELIN_SUPPORT_EMAIL);
}

// Used for the server code ACCOUNT_BANNED and for AuthFailureCode::accountBanned, so both routes
// have to give the same sentence.
QString bannedEn() {
    return QStringLiteral("Your account has been suspended. Contact ") + support();
}
// The address stands inside the sentence here, and the case ending follows it with a hyphen and no
// space.
QString bannedMn() {
    return QStringLiteral("Таны бүртгэл түр хаагдсан. ") + support() +
           QStringLiteral("-д хандана уу");
}
QString deletedEn() {
    return QStringLiteral("This account was deleted. To sign up again, contact ") + support();
}
QString deletedMn() {
    return QStringLiteral("Энэ бүртгэл устгагдсан. Дахин бүртгүүлэх бол ") + support() +
           QStringLiteral("-д хандана уу");
}
const QString kAppCheckEn = QStringLiteral(
    "Please install Orbelin from the App Store or Google Play and update to the latest version.");
const QString kAppCheckMn = QStringLiteral(
    "Аппаа албан ёсны App Store эсвэл Google Play-ээс татаж, хамгийн сүүлийн хувилбар руу "
    "шинэчилнэ үү.");
// Expected on several routes: the code RATE_LIMITED, a 429 with an unknown code or none, and the
// sign-in failure tooManyAttempts.
const QString kRateEn = QStringLiteral("Too many attempts. Please wait a moment.");
const QString kRateMn = QStringLiteral("Хэт олон оролдлого. Түр хүлээнэ үү");
const QString kNetworkEn = QStringLiteral("Check your internet connection");
const QString kNetworkMn = QStringLiteral("Интернэт холболтоо шалгана уу");
// The fallback when nothing more exact applies, such as an unknown code, a 500 without a code, or
// an exception of an unrelated type.
const QString kGenericEn = QStringLiteral("Something went wrong. Please try again.");
const QString kGenericMn = QStringLiteral("Алдаа гарлаа. Дахин оролдоно уу");

using Text = std::optional<QString>;

}  // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data is not a test
// itself: it fills the table for the slot of the same name without the suffix, which then runs
// once per row.
class TstErrorText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void serverCodes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("mongolian");
        // The whole table is tried with status 400, which has no sentence of its own (see "unknown
        // code" below), so a match shows that the code alone chose the text.
        for (const Expected& row : kServerCodes) {
            QTest::newRow(row.code)
                << QString::fromLatin1(row.code) << 400 << QString::fromUtf16(row.english)
                << QString::fromUtf16(row.mongolian);
        }
        // These texts are QStrings, some joined with the support address, which the table of raw
        // literals can't hold. Where a row streams a narrow literal instead, Qt Test stores it as
        // a QString read as UTF-8, so it still fits the column.
        QTest::newRow("ACCOUNT_BANNED") << "ACCOUNT_BANNED" << 403 << bannedEn() << bannedMn();
        QTest::newRow("ACCOUNT_DELETED") << "ACCOUNT_DELETED" << 403 << deletedEn() << deletedMn();
        QTest::newRow("APP_CHECK_FAILED")
            << "APP_CHECK_FAILED" << 403 << kAppCheckEn << kAppCheckMn;
        // A code with its own sentence wins over the rate limit.
        QTest::newRow("MEDIA_QUOTA on 429")
            << "MEDIA_QUOTA" << 429 << "Too many photo uploads. Please try again later."
            << "Хэт олон зураг илгээсэн байна. Дараа дахин оролдоно уу.";
        // Three rows separate the code from the status: RATE_LIMITED is enough with 429 or with
        // 400, and 429 is enough when the code, here SLOW_DOWN, has no sentence.
        QTest::newRow("RATE_LIMITED") << "RATE_LIMITED" << 429 << kRateEn << kRateMn;
        QTest::newRow("RATE_LIMITED on 400") << "RATE_LIMITED" << 400 << kRateEn << kRateMn;
        QTest::newRow("429 with another code") << "SLOW_DOWN" << 429 << kRateEn << kRateMn;
        QTest::newRow("unknown code") << "SOMETHING_NEW" << 400 << kGenericEn << kGenericMn;
        // BLOCKED has its own sentence in the table; in lower case it counts as unknown and gets
        // the generic text, and the 403 doesn't change that.
        QTest::newRow("code case counts") << "blocked" << 403 << kGenericEn << kGenericMn;
    }
    void serverCodes() {
        QFETCH(QString, code);
        QFETCH(int, status);
        QFETCH(QString, english);
        QFETCH(QString, mongolian);
        const ApiError error(ApiErrorKind::http, status, code);
        // errorText returns an optional and QCOMPARE wants the same type on both sides, hence the
        // Text(...) wrapper. A missing text fails here rather than passing as an empty string.
        QCOMPARE(errorText(kEnglish, error), Text(english));
        QCOMPARE(errorText(kMongolian, error), Text(mongolian));
        // The same through an exception_ptr, as a catch (...) handler has it.
        QCOMPARE(errorText(kMongolian, std::make_exception_ptr(error)), Text(mongolian));
    }

    // Text() is an empty optional, meaning no text at all. Cancellation must give that in both
    // languages, and also when it arrives inside an exception_ptr.
    void apiErrorKinds() {
        QCOMPARE(errorText(kEnglish, ApiError::cancelled()), Text());
        QCOMPARE(errorText(kMongolian, ApiError::cancelled()), Text());
        QCOMPARE(errorText(kEnglish, std::make_exception_ptr(ApiError::cancelled())), Text());
        QCOMPARE(errorText(kEnglish, ApiError::network()), Text(kNetworkEn));
        QCOMPARE(errorText(kMongolian, ApiError::network()), Text(kNetworkMn));
        // A network failure reads as such even when it carries a code.
        QCOMPARE(errorText(kEnglish, ApiError(ApiErrorKind::network, std::nullopt,
                                              QStringLiteral("BLOCKED"))),
                 Text(kNetworkEn));
        QCOMPARE(errorText(kEnglish, ApiError::unknown()), Text(kGenericEn));
        QCOMPARE(errorText(kMongolian, ApiError::unknown()), Text(kGenericMn));
        // With no code the status decides: 500 has no sentence and gives the generic text, while
        // 429 below still gives the rate text.
        QCOMPARE(errorText(kEnglish, ApiError(ApiErrorKind::http, 500, std::nullopt)),
                 Text(kGenericEn));
        QCOMPARE(errorText(kEnglish, ApiError(ApiErrorKind::http, 429, std::nullopt)),
                 Text(kRateEn));
    }

    // The text columns are optionals because the cancelled row expects no text, which has to stay
    // distinct from an empty sentence. The enum travels as an int and is cast back in
    // authFailures().
    void authFailures_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<Text>("english");
        QTest::addColumn<Text>("mongolian");
        // Taking Text parameters turns both a QString and std::nullopt into the type the columns
        // were declared with. Streaming a plain QString into such a column would stop the test
        // with a type mismatch.
        auto row = [](const char* name, AuthFailureCode code, Text en, Text mn) {
            QTest::newRow(name) << int(code) << en << mn;
        };
        row("invalidCredentials", AuthFailureCode::invalidCredentials,
            QStringLiteral("Wrong email or password"), QStringLiteral("Имэйл эсвэл нууц үг буруу"));
        row("emailInUse", AuthFailureCode::emailInUse,
            QStringLiteral("An account with this email already exists. Sign in."),
            QStringLiteral("Энэ имэйлээр бүртгэл бий. Нэвтэрнэ үү"));
        row("weakPassword", AuthFailureCode::weakPassword, QStringLiteral("Password is too weak"),
            QStringLiteral("Нууц үг хэт сул"));
        row("tooManyAttempts", AuthFailureCode::tooManyAttempts, kRateEn, kRateMn);
        row("accountConflict", AuthFailureCode::accountConflict,
            QStringLiteral("This email is linked to another account. Sign in the way you did the "
                           "first time."),
            QStringLiteral(
                "Энэ имэйл өөр бүртгэлтэй холбоотой. Анх ашигласан аргаараа нэвтэрнэ үү"));
        row("signInFailed", AuthFailureCode::signInFailed,
            QStringLiteral("Couldn't sign in. Please try again."),
            QStringLiteral("Нэвтэрч чадсангүй. Дахин оролдоно уу"));
        row("network", AuthFailureCode::network, kNetworkEn, kNetworkMn);
        row("accountBanned", AuthFailureCode::accountBanned, bannedEn(), bannedMn());
        row("accountDeleted", AuthFailureCode::accountDeleted, deletedEn(), deletedMn());
        row("appCheckFailed", AuthFailureCode::appCheckFailed, kAppCheckEn, kAppCheckMn);
        row("cancelled", AuthFailureCode::cancelled, std::nullopt, std::nullopt);
    }
    void authFailures() {
        QFETCH(int, code);
        QFETCH(Text, english);
        QFETCH(Text, mongolian);
        // Every row gets the same 30 seconds, yet no expected text mentions a time, so
        // tooManyAttempts must read just like a plain rate limit.
        const AuthFailure failure(static_cast<AuthFailureCode>(code), std::chrono::seconds(30));
        QCOMPARE(errorText(kEnglish, failure), english);
        QCOMPARE(errorText(kMongolian, failure), mongolian);
    }

    void otherErrors() {
        QCOMPARE(errorText(kEnglish, ImageUnreadable()),
                 Text(QStringLiteral("Couldn't open this photo. Choose another one.")));
        QCOMPARE(errorText(kMongolian, std::make_exception_ptr(ImageUnreadable())),
                 Text(QStringLiteral("Энэ зургийг нээж чадсангүй. Өөр зураг сонгоно уу")));
        // The exception's own message must not reach the user: "boom" is dropped and the generic
        // text takes its place.
        QCOMPARE(errorText(kEnglish, std::runtime_error("boom")), Text(kGenericEn));
        // An int can be thrown too and doesn't derive from std::exception, so a handler for
        // std::exception alone would miss it.
        QCOMPARE(errorText(kMongolian, std::make_exception_ptr(42)), Text(kGenericMn));
        // A null exception_ptr has nothing to rethrow, and giving it to std::rethrow_exception is
        // undefined, so it has to be told apart before any rethrow.
        QCOMPARE(errorText(kEnglish, std::exception_ptr()), Text(kGenericEn));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include that follows
// supplies the meta-object code of a Q_OBJECT class declared in a .cpp file; without it the
// program would not link.
QTEST_GUILESS_MAIN(TstErrorText)
#include "tst_error_text.moc"
