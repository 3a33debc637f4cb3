#include "features/chats/engine/chat_outbox_texts.h"

#include "core/l10n/app_localizations.h"

#include <QtCore/QDateTime>

#include <string_view>
#include <unordered_map>

namespace orbelin::chats {

namespace {

struct OutboxSentence {
    std::u16string_view english;
    std::u16string_view mongolian;
};

const std::unordered_map<std::u16string_view, OutboxSentence>& outboxSentences() {
    static const std::unordered_map<std::u16string_view, OutboxSentence> table = {
        {u"USER_GONE", {u"This person deleted their account", u"Энэ хэрэглэгч бүртгэлээ устгасан"}},
        {u"BLOCKED", {u"You can't message this person", u"Энэ хүнд мессеж илгээх боломжгүй"}},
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
        {u"STORAGE_FULL",
         {u"The server is out of space for new files right now. Please try again later.",
          u"Серверийн зай дүүрсэн тул одоогоор файл илгээх боломжгүй. Дараа дахин оролдоно уу."}},
        {u"NOT_A_MEMBER", {u"You are no longer in this group", u"Та энэ группт байхгүй болсон"}},
        {u"FORWARD_NOT_ALLOWED",
         {u"This message can't be forwarded", u"Энэ мессежийг дамжуулах боломжгүй"}},
        {u"FORWARD_SOURCE_DELETED", {u"The original message was deleted", u"Эх мессеж устгагдсан"}},
        {u"FORWARD_UNSUPPORTED",
         {u"The server doesn't support this yet", u"Энэ үйлдлийг сервер хараахан дэмжээгүй байна"}},
        {u"POST_ADMINS_ONLY", {u"Only admins can send messages", u"Зөвхөн админ бичих боломжтой"}},
        {u"MENTION_ALL_ADMINS_ONLY",
         {u"Only admins can mention @all", u"Зөвхөн админ @all ашиглах боломжтой"}},
        {u"EDIT_NOT_ALLOWED", {u"This message can't be edited", u"Энэ мессежийг засах боломжгүй"}},
        {u"EDIT_WINDOW_PASSED",
         {u"Messages can be edited for 48 hours", u"Мессежийг 48 цагийн дотор засах боломжтой"}},
        {u"EDIT_NOT_SAVED", {u"The change was not saved", u"Засвар хадгалагдсангүй"}},
        {u"MESSAGE_NOT_FOUND",
         {u"This message is no longer available", u"Энэ мессеж устгагдсан байна"}},
        {u"SCHEDULED_FAILED",
         {u"A scheduled message could not be sent", u"Товлосон мессеж илгээгдсэнгүй"}},
        {u"INVALID_THREAD",
         {u"This message cannot take thread replies", u"Энэ мессежид хэлхээнд хариулах боломжгүй"}},
        {u"BOT_UNAVAILABLE",
         {u"The assistant isn't available right now. Try again later.",
          u"Туслах одоогоор ажиллахгүй байна. Дараа дахин оролдоно уу."}},
        {u"BOT_CONSENT_REQUIRED",
         {u"Accept the assistant's privacy notice to write to it.",
          u"Туслахад бичихийн тулд нууцлалын мэдэгдлийг зөвшөөрнө үү."}},
    };
    return table;
}

QString fromView(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

}  // namespace

QString retryAtText(const core::AppLocalizations& texts, core::Timestamp time, bool quota,
                    bool storageFull, core::Timestamp now) {
    const QDateTime local = time.toQDateTime().toLocalTime();
    const QDateTime today = now.toQDateTime().toLocalTime();
    const QString shown = local.date() == today.date()
                              ? local.toString(QStringLiteral("HH:mm"))
                              : local.toString(QStringLiteral("MM.dd HH:mm"));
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
    if ((quota || code == QLatin1String("UPLOAD_WAIT")) && retryAt) {
        return retryAtText(texts, *retryAt, quota, false, now);
    }
    const std::u16string_view key(reinterpret_cast<const char16_t*>(code.utf16()),
                                  static_cast<size_t>(code.size()));
    const auto& table = outboxSentences();
    if (const auto it = table.find(key); it != table.end()) {
        return core::pickText(texts, fromView(it->second.english), fromView(it->second.mongolian));
    }
    return core::pickText(texts, QStringLiteral("Message not sent"),
                          QStringLiteral("Мессеж илгээгдсэнгүй"));
}

}  // namespace orbelin::chats
