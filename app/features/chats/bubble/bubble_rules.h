#pragma once

#include "features/chats/data/records/chat_message.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <vector>

namespace orbelin::chats {

// Radii of a bubble frame; the small corner points to the sender's side.
struct BubbleCorners {
    double topLeft = 0;
    double topRight = 0;
    double bottomLeft = 0;
    double bottomRight = 0;
    friend bool operator==(const BubbleCorners&, const BubbleCorners&) = default;
};

BubbleCorners bubbleCorners(bool mine);

// Side space the list leaves on each side of a row, and the avatar column of a group
// member's bubble (30 px avatar + 9 px gap).
inline constexpr int kBubbleSideSpace = 16;
inline constexpr int kAvatarColumn = 39;
inline constexpr int kMediaWidth = 240;

// The widest a frame may be in a list `listWidth` wide: 78 % of what the side space and
// the avatar column leave.
int bubbleMaxWidth(int listWidth, bool groupOther);

// The message's media without the link preview's own image.
std::vector<MediaItem> visibleMedia(const ChatMessage& message);
// The one item when the list is exactly one round video.
std::optional<MediaItem> singleRoundVideo(const std::vector<MediaItem>& media);

// Which media body a message gets, in this order.
enum class MediaBody { none, voice, roundVideo, gif, file, album };
MediaBody mediaBodyOf(const std::vector<MediaItem>& media);
// The image and video items of an album, in list order.
std::vector<MediaItem> albumItemsOf(const std::vector<MediaItem>& media);

// The text a live message shows: the pending edit's, else its own, else empty.
QString effectiveText(const ChatMessage& message);
bool showsEdited(const ChatMessage& message);

// What stands in the text line of a bubble.
enum class TextLine { none, deleted, text, notAvailable };
// `hasBody` is whether a structured body is shown; `drawable` whether the message could be
// drawn as its kind (a structured kind without its record cannot).
TextLine textLineOf(const ChatMessage& message, bool hasBody, bool drawable);

// Whether the message can be drawn as its kind: false for a structured kind without its
// record, a system message without its event, and a text message with nothing to show.
bool isDrawableAsKind(const ChatMessage& message);
// Text shown for a message that cannot be drawn as its kind: its stored text, else its
// fallback text (poll, location, contact), else none.
std::optional<QString> storedTextOf(const ChatMessage& message);

// A piece of mention text.
struct TextSpan {
    QString text;
    bool bold = false;
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

// Each "@<label>" that stands as a whole word becomes a bold span, the longer label first
// where two begin alike; the rest stays plain. No labels: one plain span (none for "").
std::vector<TextSpan> mentionText(const QString& text, const QStringList& labels);
// Neither neighbour of text[start, end) is a letter, digit or underscore.
bool isWholeMention(QStringView text, qsizetype start, qsizetype end);

// The status icon of my messages.
enum class StatusGlyph { schedule, error, doneAll, done };
StatusGlyph statusGlyphOf(MessageStatus status, bool read);

}  // namespace orbelin::chats
