/*
 * Decides what a chat bubble shows and how wide it may get, without drawing: free functions that
 * turn a message, its media or a text into plain values and keep no state between calls. The media
 * body functions take a bare list, so a caller that wants the link preview's image left out passes
 * them the result of visibleMedia. The text line rests on two answers the caller supplies: whether
 * a body is shown and whether the message can be drawn as its kind. Mention splitting yields spans
 * that join back to the input text.
 */
#include "features/chats/bubble/bubble_rules.h"

#include <algorithm>
#include <cmath>

namespace orbelin::chats {

// The values go topLeft, topRight, bottomLeft, bottomRight, so the 7 lands top right on my bubbles
// and top left on others'.
BubbleCorners bubbleCorners(bool mine) {
    return mine ? BubbleCorners{18, 7, 18, 18} : BubbleCorners{7, 18, 18, 18};
}

int bubbleMaxWidth(int listWidth, bool groupOther) {
    // A group member's bubble in a 400 px list has 400 - 32 - 39 = 329 px of room, and 0.78 of
    // that floors to 256. In a very narrow list the room goes negative, and the result is held at
    // 0.
    const int room = listWidth - 2 * kBubbleSideSpace - (groupOther ? kAvatarColumn : 0);
    return std::max(0, static_cast<int>(std::floor(0.78 * room)));
}

std::vector<MediaItem> visibleMedia(const ChatMessage& message) {
    std::optional<QString> previewImage;
    if (message.preview && message.preview->imageId) {
        previewImage = message.preview->imageId;
    }
    std::vector<MediaItem> result;
    result.reserve(message.media.size());
    for (const MediaItem& item : message.media) {
        if (!previewImage || item.id != *previewImage) {
            result.push_back(item);
        }
    }
    return result;
}

std::optional<MediaItem> singleRoundVideo(const std::vector<MediaItem>& media) {
    if (media.size() == 1 && media.front().kind == ChatMediaKind::video &&
        media.front().variant == MediaVariant::round) {
        return media.front();
    }
    return std::nullopt;
}

MediaBody mediaBodyOf(const std::vector<MediaItem>& media) {
    if (media.empty()) {
        return MediaBody::none;
    }
    const MediaItem& first = media.front();
    // The first item decides for audio and files, whatever follows it.
    if (first.kind == ChatMediaKind::audio) {
        return MediaBody::voice;
    }
    // Round videos and gifs get their own body only when alone; among several items they fall
    // through and join the album.
    if (media.size() == 1 && first.kind == ChatMediaKind::video) {
        if (first.variant == MediaVariant::round) {
            return MediaBody::roundVideo;
        }
        if (first.variant == MediaVariant::gif) {
            return MediaBody::gif;
        }
    }
    if (first.kind == ChatMediaKind::file) {
        return MediaBody::file;
    }
    return albumItemsOf(media).empty() ? MediaBody::none : MediaBody::album;
}

std::vector<MediaItem> albumItemsOf(const std::vector<MediaItem>& media) {
    std::vector<MediaItem> items;
    for (const MediaItem& item : media) {
        if (item.kind == ChatMediaKind::image || item.kind == ChatMediaKind::video) {
            items.push_back(item);
        }
    }
    return items;
}

QString effectiveText(const ChatMessage& message) {
    if (message.pendingEdit) {
        // A pending edit wins even when its text is empty, so the stored text doesn't show
        // through.
        return message.pendingEdit->text;
    }
    return message.text.value_or(QString());
}

bool showsEdited(const ChatMessage& message) {
    return !message.deleted && (message.editedAt || message.pendingEdit);
}

bool isDrawableAsKind(const ChatMessage& message) {
    switch (message.kind) {
        case MessageKind::text:
            // Looks at the raw media, the preview's image included; a text message passes on any
            // one of these.
            return (message.text && !message.text->isEmpty()) || message.pendingEdit ||
                   !message.media.empty() || !message.uploads.empty() || message.preview;
        case MessageKind::system:
            return message.system.has_value();
        case MessageKind::poll:
            return message.poll.has_value();
        case MessageKind::contact:
            return message.contact.has_value();
        case MessageKind::location:
            return message.location.has_value();
        case MessageKind::sticker:
            return message.sticker.has_value();
    }
    return false;
}

std::optional<QString> storedTextOf(const ChatMessage& message) {
    // Trimming only tests for blank text; the text returned keeps its whitespace.
    if (message.text && !message.text->trimmed().isEmpty()) {
        return message.text;
    }
    if (message.poll) {
        return message.poll->fallbackText();
    }
    if (message.location) {
        return message.location->fallbackText();
    }
    if (message.contact) {
        return message.contact->previewText();
    }
    return std::nullopt;
}

TextLine textLineOf(const ChatMessage& message, bool hasBody, bool drawable) {
    // The order matters: a deleted message says so even if it could not be drawn, and an
    // undrawable one never reaches the media checks.
    if (message.deleted) {
        return TextLine::deleted;
    }
    if (!drawable) {
        return storedTextOf(message) ? TextLine::text : TextLine::notAvailable;
    }
    if (hasBody) {
        return TextLine::none;
    }
    const bool hasMedia = !visibleMedia(message).empty() || !message.uploads.empty();
    // With neither text nor media the line stays, though empty. A message whose only media is the
    // preview's image ends up here too, since visibleMedia drops that item.
    if (!effectiveText(message).isEmpty() || !hasMedia) {
        return TextLine::text;
    }
    return TextLine::none;
}

namespace {

// `index` must lie inside the text. With `before` it is the last code unit of the character to the
// left, otherwise the first unit of the one to the right, so the missing surrogate half is sought
// in opposite directions.
bool isWordChar(QStringView text, qsizetype index, bool before) {
    // Surrogate pairs count as one character on either side of the mention.
    char32_t code = text.at(index).unicode();
    if (before && text.at(index).isLowSurrogate() && index > 0 &&
        text.at(index - 1).isHighSurrogate()) {
        code = QChar::surrogateToUcs4(text.at(index - 1), text.at(index));
    } else if (!before && text.at(index).isHighSurrogate() && index + 1 < text.size() &&
               text.at(index + 1).isLowSurrogate()) {
        code = QChar::surrogateToUcs4(text.at(index), text.at(index + 1));
    }
    return code == U'_' || QChar::isLetterOrNumber(code);
}

}  // namespace

bool isWholeMention(QStringView text, qsizetype start, qsizetype end) {
    // The start and end of the text count as boundaries: "@Ann" is whole in "@Ann, hi" but not in
    // "@Anna" or "x@Ann".
    if (start > 0 && isWordChar(text, start - 1, true)) {
        return false;
    }
    return end >= text.size() || !isWordChar(text, end, false);
}

std::vector<TextSpan> mentionText(const QString& text, const QStringList& labels) {
    QStringList patterns;
    for (const QString& label : labels) {
        if (!label.isEmpty()) {
            patterns.push_back(QLatin1Char('@') + label);
        }
    }
    // With labels "Ann" and "Ann Lee", "@Ann" is also a whole word in "@Ann Lee", so the longer
    // pattern has to be tried first.
    std::stable_sort(patterns.begin(), patterns.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    std::vector<TextSpan> spans;
    qsizetype spanStart = 0;
    qsizetype i = 0;
    // "Hi @Ann!" matches at 3 with end 7: "Hi " is flushed as plain, "@Ann" becomes bold, and the
    // tail "!" is added after the loop. Without patterns the loop is skipped and the tail is the
    // whole text.
    while (i < text.size() && !patterns.isEmpty()) {
        bool matched = false;
        for (const QString& pattern : patterns) {
            const qsizetype end = i + pattern.size();
            if (QStringView(text).mid(i).startsWith(pattern) && isWholeMention(text, i, end)) {
                if (i > spanStart) {
                    spans.push_back({text.mid(spanStart, i - spanStart), false});
                }
                spans.push_back({pattern, true});
                i = end;
                spanStart = end;
                matched = true;
                break;
            }
        }
        if (!matched) {
            ++i;
        }
    }
    if (spanStart < text.size()) {
        spans.push_back({text.mid(spanStart), false});
    }
    return spans;
}

StatusGlyph statusGlyphOf(MessageStatus status, bool read) {
    switch (status) {
        case MessageStatus::pending:
            return StatusGlyph::schedule;
        case MessageStatus::failed:
            return StatusGlyph::error;
        case MessageStatus::sent:
            // Only a sent message looks at `read`; pending and failed ignore it.
            break;
    }
    return read ? StatusGlyph::doneAll : StatusGlyph::done;
}

}  // namespace orbelin::chats
