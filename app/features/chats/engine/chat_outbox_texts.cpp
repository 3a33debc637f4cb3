/*
 * Turns a sending error code into the sentence shown to the user, in English or Mongolian.
 * sendErrorText first handles waits with a known retry time through retryAtText, then looks in the
 * local table, then asks the REST error texts for a fixed set of codes, and otherwise falls back
 * to a general sentence. That order matters, because a local sentence must win over the REST one
 * for the same code. The tables are built on first use and not changed afterwards.
 */
#include "features/chats/engine/chat_outbox_texts.h"

#include "core/api/error_text.h"
#include "core/l10n/app_localizations.h"

#include <QtCore/QDateTime>

#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace orbelin::chats {

namespace {

// The views don't own their text; they may point only to string literals, which live as long as
// the program.
struct OutboxSentence {
    std::u16string_view english;
    std::u16string_view mongolian;
};

// The sentences of codes only the chat socket and the sending side give (two of them read
// otherwise in the REST errors).
const std::unordered_map<std::u16string_view, OutboxSentence>& outboxSentences() {
    static const std::unordered_map<std::u16string_view, OutboxSentence> table = {
        {u"INVALID_MEDIA",
         {u"Not sent. Tap the message to try again",
          u"Илгээж чадсангүй. Мессеж дээр дарж дахин оролдоно уу"}},
        {u"UPLOAD_FAILED",
         {u"Not sent. Tap the message to try again",
          u"Илгээж чадсангүй. Мессеж дээр дарж дахин оролдоно уу"}},
        {u"FILE_GONE", {u"The file is no longer on the phone", u"Файл утаснаас устсан байна"}},
        {u"FILE_NOT_ALLOWED",
         {u"Programs, scripts and web pages can't be sent",
          u"Программ, скрипт, вэб хуудас илгээх боломжгүй"}},
        {u"FILE_REFUSED", {u"This file can't be sent", u"Энэ файлыг илгээх боломжгүй"}},
        {u"FORWARD_NOT_ALLOWED",
         {u"This message can't be forwarded", u"Энэ мессежийг дамжуулах боломжгүй"}},
        {u"FORWARD_SOURCE_DELETED", {u"The original message was deleted", u"Эх мессеж устгагдсан"}},
        {u"FORWARD_UNSUPPORTED",
         {u"The server doesn't support this yet", u"Энэ үйлдлийг сервер хараахан дэмжээгүй байна"}},
        {u"EDIT_NOT_SAVED", {u"The change was not saved", u"Засвар хадгалагдсангүй"}},
        {u"SCHEDULED_FAILED",
         {u"A scheduled message could not be sent", u"Товлосон мессеж илгээгдсэнгүй"}},
        {u"INVALID_THREAD",
         {u"This message cannot take thread replies", u"Энэ мессежид хэлхээнд хариулах боломжгүй"}},
    };
    return table;
}

// Codes whose sentence is the REST errors' own (serverCodeText); any other code the table
// above lacks reads "Message not sent", whatever the REST errors say for it.
bool sharesServerSentence(std::u16string_view code) {
    static const std::unordered_set<std::u16string_view> shared = {
        u"USER_GONE",
        u"BLOCKED",
        u"STORAGE_FULL",
        u"NOT_A_MEMBER",
        u"POST_ADMINS_ONLY",
        u"MENTION_ALL_ADMINS_ONLY",
        u"EDIT_NOT_ALLOWED",
        u"EDIT_WINDOW_PASSED",
        u"MESSAGE_NOT_FOUND",
        u"BOT_UNAVAILABLE",
        u"BOT_CONSENT_REQUIRED",
        u"CHAT_NOT_FOUND",
    };
    return shared.contains(code);
}

// Copies the characters, so the returned string doesn't depend on the view. The cast relies on
// QChar having the size and layout of char16_t.
QString fromView(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

}  // namespace

QString retryAtText(const core::AppLocalizations& texts, core::Timestamp time, bool quota,
                    bool storageFull, core::Timestamp now) {
    const QDateTime local = time.toQDateTime().toLocalTime();
    const QDateTime today = now.toQDateTime().toLocalTime();
    // Both times are converted to local time before their dates are compared, so the day changes
    // at the user's midnight. At 23:50 a retry at 00:10 is shown with its date, though it is only
    // 20 minutes away.
    const QString shown = local.date() == today.date()
                              ? local.toString(QStringLiteral("HH:mm"))
                              : local.toString(QStringLiteral("MM.dd HH:mm"));
    // Tested before the quota, so full storage decides the sentence when both flags are set. The
    // time is joined separately for each language because Mongolian puts it before the verb with a
    // suffix.
    if (storageFull) {
        return core::pickText(
            texts, QStringLiteral("The server is out of space. Sending again at ") + shown,
            QStringLiteral("Серверийн зай дүүрсэн. ") + shown + QStringLiteral("-д дахин илгээнэ"));
    }
    if (quota) {
        return core::pickText(
            texts, QStringLiteral("Today's upload limit is used up. Sending again at ") + shown,
            QStringLiteral("Өнөөдрийн илгээх хязгаар дууссан. ") + shown +
                QStringLiteral("-д дахин илгээнэ"));
    }
    return core::pickText(texts, QStringLiteral("Sending again at ") + shown,
                          shown + QStringLiteral("-д дахин илгээнэ"));
}

QString sendErrorText(const core::AppLocalizations& texts, const QString& code,
                      std::optional<core::Timestamp> retryAt, core::Timestamp now) {
    const bool quota = code == QLatin1String("MEDIA_QUOTA");
    // Without a retry time there is nothing to show, so these two codes go on to the lookups
    // below; neither set holds them and they end as "Message not sent".
    if ((quota || code == QLatin1String("UPLOAD_WAIT")) && retryAt) {
        return retryAtText(texts, *retryAt, quota, false, now);
    }
    // A view over the caller's string, used only for the lookups in this call, so no copy is
    // needed.
    const std::u16string_view key(reinterpret_cast<const char16_t*>(code.utf16()),
                                  static_cast<size_t>(code.size()));
    const auto& table = outboxSentences();
    if (const auto it = table.find(key); it != table.end()) {
        return core::pickText(texts, fromView(it->second.english), fromView(it->second.mongolian));
    }
    // A listed code may still have no REST sentence; the empty result then falls through to the
    // general one, so the user always gets some text.
    if (sharesServerSentence(key)) {
        if (std::optional<QString> text = core::serverCodeText(texts, code)) {
            return *text;
        }
    }
    return core::pickText(texts, QStringLiteral("Message not sent"),
                          QStringLiteral("Мессеж илгээгдсэнгүй"));
}

}  // namespace orbelin::chats
