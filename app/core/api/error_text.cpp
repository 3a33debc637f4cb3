/*
 * Chooses the sentence a user sees for an error. errorText accepts an exception or an exception
 * pointer and asks errors that implement UserFacingError for their own text; anything else gets
 * the generic sentence. ApiError::userText decides by kind first, then looks the server's code up
 * in the table through serverCodeText, and falls back to the rate-limit or generic sentence. An
 * empty result from errorText means that there is nothing to show, not that the text is unknown.
 */
#include "core/api/error_text.h"

#include "core/api/api_error.h"
#include "core/l10n/app_localizations.h"

#include <string_view>

namespace orbelin::core {

namespace {

using Texts = ErrorSentence;
// Shared by the two codes for GIFs that cannot be served, so their wording stays the same.
constexpr Texts kGifsUnavailable{u"GIFs are not available right now. Try again later",
                                 u"GIF одоогоор ажиллахгүй байна. Дараа дахин оролдоно уу"};
// Shared by four media and avatar codes: the user can only try again, whichever of them came.
constexpr Texts kPhotoUploadFailed{u"Couldn't upload the photo. Please try again.",
                                   u"Зураг илгээж чадсангүй. Дахин оролдоно уу"};

// One server code with its English and Mongolian sentence. The code is a view of a string literal,
// which lives as long as the program, so the table can be constexpr and needs no allocation.
struct ServerCodeRow {
    std::u16string_view code;
    Texts texts;
};

// The backend's codes with a sentence of their own, in the order they are compared.
constexpr ServerCodeRow kServerCodes[] = {
    {u"MEDIA_QUOTA",
     {u"Too many photo uploads. Please try again later.",
      u"Хэт олон зураг илгээсэн байна. Дараа дахин оролдоно уу."}},
    {u"STORAGE_FULL",
     {u"The server is out of space for new files right now. Please try again later.",
      u"Серверийн зай дүүрсэн тул одоогоор файл илгээх боломжгүй. Дараа дахин оролдоно уу."}},
    {u"INVALID_MEDIA",
     {u"This image can't be used. Choose another one.",
      u"Энэ зургийг ашиглах боломжгүй. Өөр зураг сонгоно уу"}},
    {u"GIF_TOO_LARGE", {u"This GIF is too large to send", u"Энэ GIF хэт том тул илгээх боломжгүй"}},
    {u"GIF_NOT_FOUND", {u"This GIF is no longer available", u"Энэ GIF олдсонгүй"}},
    {u"GIFS_FAILED", kGifsUnavailable},
    {u"GIFS_UNAVAILABLE", kGifsUnavailable},
    {u"MEDIA_NOT_FOUND", kPhotoUploadFailed},
    {u"MEDIA_MISMATCH", kPhotoUploadFailed},
    {u"INVALID_AVATAR", kPhotoUploadFailed},
    {u"UPLOAD_FAILED", kPhotoUploadFailed},
    {u"INVALID_BIO",
     {u"Bio can be at most 150 characters", u"Танилцуулга 150 тэмдэгтээс ихгүй байна"}},
    {u"USER_NOT_FOUND",
     {u"No user found with that information", u"Ийм мэдээлэлтэй хэрэглэгч олдсонгүй"}},
    {u"PHONE_IN_USE",
     {u"This number is already linked to another account",
      u"Энэ дугаар өөр бүртгэлд холбогдсон байна"}},
    {u"INVALID_DISPLAY_NAME", {u"Name must be 1 to 50 characters", u"Нэр 1–50 тэмдэгт байна"}},
    {u"DELETE_WINDOW_PASSED",
     {u"Messages can only be deleted within 24 hours",
      u"Зөвхөн 24 цагийн доторх мессежийг устгах боломжтой"}},
    {u"USER_GONE", {u"This person deleted their account", u"Энэ хэрэглэгч бүртгэлээ устгасан"}},
    {u"BOT_UNAVAILABLE",
     {u"The assistant isn't available right now. Try again later.",
      u"Туслах одоогоор ажиллахгүй байна. Дараа дахин оролдоно уу."}},
    {u"BOT_CONSENT_REQUIRED",
     {u"Accept the assistant's privacy notice to write to it.",
      u"Туслахад бичихийн тулд нууцлалын мэдэгдлийг зөвшөөрнө үү."}},
    {u"BLOCKED", {u"You can't message this person", u"Энэ хүнд мессеж илгээх боломжгүй"}},
    {u"MESSAGE_NOT_FOUND",
     {u"This message is no longer available", u"Энэ мессеж устгагдсан байна"}},
    {u"CANNOT_ADD",
     {u"You can add only friends and people you chat with",
      u"Зөвхөн найз эсвэл чатладаг хүнээ нэмэх боломжтой"}},
    {u"GROUP_FULL", {u"A group has at most 200 members", u"Группт 200-аас олон хүн байж болохгүй"}},
    {u"NOT_ADMIN", {u"Only an admin can do this", u"Үүнийг зөвхөн админ хийнэ"}},
    {u"NOT_A_MEMBER", {u"You are no longer in this group", u"Та энэ группт байхгүй болсон"}},
    {u"CHAT_NOT_FOUND", {u"This chat is no longer available", u"Энэ чат байхгүй болсон"}},
    {u"POST_ADMINS_ONLY", {u"Only admins can send messages", u"Зөвхөн админ бичих боломжтой"}},
    {u"ADD_ADMINS_ONLY", {u"Only admins can add members", u"Зөвхөн админ гишүүн нэмэх боломжтой"}},
    {u"PIN_LIMIT",
     {u"At most 10 messages can be pinned", u"Хамгийн ихдээ 10 мессеж тогтоох боломжтой"}},
    {u"MENTION_ALL_ADMINS_ONLY",
     {u"Only admins can mention @all", u"Зөвхөн админ @all ашиглах боломжтой"}},
    {u"EDIT_NOT_ALLOWED", {u"This message can't be edited", u"Энэ мессежийг засах боломжгүй"}},
    {u"EDIT_WINDOW_PASSED",
     {u"Messages can be edited for 48 hours", u"Мессежийг 48 цагийн дотор засах боломжтой"}},
    {u"INVALID_REACTION",
     {u"This reaction can't be used", u"Энэ хариу үйлдлийг ашиглах боломжгүй"}},
    {u"REACTION_LIMIT",
     {u"A message can have at most 20 different reactions",
      u"Нэг мессежид хамгийн ихдээ 20 төрлийн хариу үйлдэл байна"}},
    {u"POLL_CLOSED", {u"This poll is closed", u"Санал асуулга хаагдсан"}},
    {u"POLL_ANONYMOUS",
     {u"This poll is anonymous: its votes are not shown",
      u"Энэ санал асуулга нэргүй тул хэн санал өгснийг харуулахгүй"}},
    {u"PREVIEW_UNAVAILABLE",
     {u"This link has no preview", u"Энэ холбоосын урьдчилан харагдац алга"}},
    {u"INVALID_GROUP",
     {u"A group's name has 1 to 100 characters", u"Группийн нэр 1-100 тэмдэгт байна"}},
    {u"FRIEND_LIMIT", {u"The friend limit has been reached", u"Найзын тоо дээд хязгаартаа хүрсэн"}},
    {u"REQUEST_NOT_FOUND",
     {u"This request is no longer there", u"Энэ хүсэлт байхгүй болсон байна"}},
    {u"FRIEND_BLOCKED",
     {u"You can't add this person as a friend", u"Энэ хүнийг найзаар нэмэх боломжгүй"}},
    {u"INVALID_POST",
     {u"The post was not published. Try again", u"Пост нийтлэгдсэнгүй. Дахин оролдоно уу"}},
    {u"POST_NOT_FOUND", {u"This post is not available", u"Энэ пост харагдах боломжгүй"}},
    {u"COMMENT_NOT_FOUND",
     {u"This comment is no longer there", u"Энэ comment байхгүй болсон байна"}},
    {u"INVALID_COMMENT", {u"The comment was not sent", u"Comment илгээгдсэнгүй"}},
    {u"ACCOUNT_BANNED", errorSentences::accountBanned},
    {u"ACCOUNT_DELETED", errorSentences::accountDeleted},
    {u"APP_CHECK_FAILED", errorSentences::appCheckFailed},
};

}  // namespace

// Goes from the most specific sentence to the least. Status 429 with MEDIA_QUOTA gives the photo
// quota sentence, 429 without a code gives tooManyAttempts, and status 500 with a code not in the
// table gives the generic one.
std::optional<QString> ApiError::userText(const AppLocalizations& language) const {
    switch (kind()) {
        case ApiErrorKind::cancelled:
            // A cancelled call is not a failure to tell the user about, so callers must accept an
            // empty result.
            return std::nullopt;
        case ApiErrorKind::network:
            return sentenceText(language, errorSentences::network);
        case ApiErrorKind::http:
        case ApiErrorKind::unknown:
            // Both kinds go on to the checks below; an unknown error without status or code ends
            // at the generic sentence.
            break;
    }
    const std::optional<QString>& code = this->code();
    if (code) {
        // A code without a row is not an error: the search just goes on with the rate limit.
        if (std::optional<QString> text = serverCodeText(language, *code)) {
            return text;
        }
    }
    // Either sign is enough. An absent status or code compares unequal here, so neither needs a
    // check of its own.
    if (status() == 429 || code == u"RATE_LIMITED") {
        return sentenceText(language, errorSentences::tooManyAttempts);
    }
    return sentenceText(language, errorSentences::generic);
}

// The comparison is exact and case-sensitive, and the first matching row wins. A linear search is
// enough for a table this short. A new code needs only a row in kServerCodes.
std::optional<QString> serverCodeText(const AppLocalizations& texts, const QString& code) {
    // Borrows the QString's UTF-16 buffer instead of copying it, so the view must not outlive
    // `code`. The length is passed explicitly, in UTF-16 units, as string_view counts them.
    const std::u16string_view codeView(reinterpret_cast<const char16_t*>(code.utf16()),
                                       static_cast<std::size_t>(code.size()));
    for (const ServerCodeRow& row : kServerCodes) {
        if (row.code == codeView) {
            return sentenceText(texts, row.texts);
        }
    }
    // Empty means "no sentence for this code", which lets the caller choose its own fallback.
    return std::nullopt;
}

std::optional<QString> errorText(const AppLocalizations& texts, const std::exception& error) {
    // UserFacingError is a separate base beside std::exception, as in ApiError, so only a
    // dynamic_cast can get from one to the other. Its answer is passed on unchanged, even when
    // empty.
    if (const auto* userFacing = dynamic_cast<const UserFacingError*>(&error)) {
        return userFacing->userText(texts);
    }
    return sentenceText(texts, errorSentences::generic);
}

std::optional<QString> errorText(const AppLocalizations& texts, const std::exception_ptr& error) {
    // Must come before the rethrow, because rethrow_exception has undefined behaviour on a null
    // pointer.
    if (!error) {
        return sentenceText(texts, errorSentences::generic);
    }
    try {
        // Rethrowing is the standard way to reach the object behind an exception_ptr; it is caught
        // again at once and does not leave this function.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Picks the overload for std::exception, so both entry points give the same sentence for
        // the same error.
        return errorText(texts, e);
    } catch (...) {
        // Reached by thrown values that do not derive from std::exception.
        return sentenceText(texts, errorSentences::generic);
    }
}

}  // namespace orbelin::core
