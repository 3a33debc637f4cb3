/*
 * Turns the attachments of a message into the single line shown for them, and picks what a quote
 * of a message displays. The overload for full media items reduces each one to a MediaSummary and
 * hands the list to the other overload, which chooses the wording by a fixed priority: audio, then
 * a file, then the counts of photos and videos. Both quoteText overloads meet in one helper that
 * prefers the text and falls back to that line.
 */
#include "features/chats/display/media_summary.h"

#include "core/l10n/app_localizations.h"

#include <algorithm>

namespace orbelin::chats {

QString mediaSummaryText(const core::AppLocalizations& texts,
                         const std::vector<MediaSummary>& items) {
    if (items.empty()) {
        return {};
    }
    const auto isKind = [](ChatMediaKind kind) {
        return [kind](const MediaSummary& item) {
            return item.kind == kind;
        };
    };
    // One audio item decides the line wherever it stands: an image followed by a voice message
    // still gives the voice text.
    if (std::any_of(items.begin(), items.end(), isKind(ChatMediaKind::audio))) {
        return core::pickText(texts, QStringLiteral("🎤 Voice message"),
                              QStringLiteral("🎤 Дуут мессеж"));
    }
    const auto file = std::find_if(items.begin(), items.end(), isKind(ChatMediaKind::file));
    if (file != items.end()) {
        // Only the first file is named; further files, and photos or videos beside it, are not
        // mentioned.
        return QStringLiteral("📎 ") +
               (file->name ? *file->name
                           : core::pickText(texts, QStringLiteral("File"), QStringLiteral("Файл")));
    }
    const auto photos = std::count_if(items.begin(), items.end(), isKind(ChatMediaKind::image));
    // Audio and files have returned above, so whatever is not an image counts as a video: 3 items
    // with 2 images give photos = 2 and videos = 1. The size is cast first to keep the subtraction
    // signed.
    const auto videos = static_cast<qsizetype>(items.size()) - photos;
    const QString p = QString::number(photos);
    const QString v = QString::number(videos);
    if (photos > 0 && videos > 0) {
        return core::pickText(texts, QStringLiteral("📷 %1 photos, %2 videos").arg(p, v),
                              QStringLiteral("📷 %1 зураг, %2 видео").arg(p, v));
    }
    // The list is not empty, so without videos there is at least one photo.
    if (videos == 0) {
        if (photos == 1) {
            return core::pickText(texts, QStringLiteral("📷 Photo"), QStringLiteral("📷 Зураг"));
        }
        return core::pickText(texts, QStringLiteral("📷 %1 photos").arg(p),
                              QStringLiteral("📷 %1 зураг").arg(p));
    }
    if (videos == 1) {
        return core::pickText(texts, QStringLiteral("🎬 Video"), QStringLiteral("🎬 Видео"));
    }
    return core::pickText(texts, QStringLiteral("🎬 %1 videos").arg(v),
                          QStringLiteral("🎬 %1 видео").arg(v));
}

QString mediaSummaryText(const core::AppLocalizations& texts, const std::vector<MediaItem>& items) {
    std::vector<MediaSummary> summaries;
    summaries.reserve(items.size());
    for (const MediaItem& item : items) {
        summaries.push_back(MediaSummary::of(item));
    }
    return mediaSummaryText(texts, summaries);
}

namespace {

QString quoteTextOf(const core::AppLocalizations& texts, const std::optional<QString>& text,
                    const std::vector<MediaSummary>& media) {
    // Empty text counts as no text, so a photo without a caption is quoted by its summary.
    if (text && !text->isEmpty()) {
        return *text;
    }
    return mediaSummaryText(texts, media);
}

}  // namespace

QString quoteText(const core::AppLocalizations& texts, const ReplyPreview& reply) {
    return quoteTextOf(texts, reply.text, reply.media);
}

QString quoteText(const core::AppLocalizations& texts, const ChatMessage& message) {
    std::vector<MediaSummary> summaries;
    summaries.reserve(message.media.size());
    for (const MediaItem& item : message.media) {
        summaries.push_back(MediaSummary::of(item));
    }
    return quoteTextOf(texts, message.text, summaries);
}

std::vector<MediaItem> visualMediaOf(const ChatMessage& message) {
    std::vector<MediaItem> visual;
    for (const MediaItem& item : message.media) {
        if (item.kind == ChatMediaKind::image || item.kind == ChatMediaKind::video) {
            visual.push_back(item);
        }
    }
    return visual;
}

}  // namespace orbelin::chats
