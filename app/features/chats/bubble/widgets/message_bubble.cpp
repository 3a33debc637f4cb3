/*
 * Draws one chat message as a recyclable widget and handles the gestures on it. bind() stores the
 * inputs, clears gesture state and the cached layout, then fills a list of pieces from top to
 * bottom, with the footer last. layoutFor() turns that list into rectangles for one width, and
 * applyLayout() puts the widgets there, shifted by the swipe offset. Size queries and resizes go
 * through the same cached layout, so a change to the content must reset it. Mouse events move the
 * swipe offset or end in one of the callbacks held in the inputs.
 */
#include "features/chats/bubble/widgets/message_bubble.h"

#include "features/chats/bubble/bubble_images.h"
#include "features/chats/bubble/bubble_rules.h"
#include "features/chats/bubble/bubble_texts.h"
#include "features/chats/bubble/widgets/bubble_frame.h"
#include "features/chats/bubble/widgets/bubble_pieces.h"
#include "features/chats/bubble/widgets/media_views.h"
#include "features/chats/display/day_texts.h"
#include "features/chats/display/media_summary.h"
#include "ui/theme/text_styles.h"
#include "ui/widgets/avatar_circle.h"
#include "ui/widgets/ui_scope.h"

#include <QtCore/QTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QContextMenuEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace orbelin::chats {

namespace {

constexpr int kOuterSpace = 4;
constexpr int kPadLeft = 13;
constexpr int kPadTop = 11;
constexpr int kPadRight = 13;
constexpr int kPadBottom = 8;
constexpr int kAvatarSize = 30;
constexpr int kAvatarGap = 9;
constexpr int kLongPressMs = 500;
// Serves both as the distance that starts a swipe and as the slack a tap or long press may move
// within.
constexpr int kSwipeStart = 8;
// Share of the whole widget's width, not the frame's. At a width of 400 the offset must exceed 80,
// and since the offset starts after the first 8 pixels, the pointer must travel more than 88.
constexpr double kSwipeReplyFraction = 0.2;
constexpr double kBodyLineHeight = 1.55;
constexpr char32_t kForwardGlyph = 0xe154;  // forward

QFont bodyFont() {
    return ui::appFont(13);
}

QFont metaFont(bool italic = false, int weight = 500) {
    QFont font = ui::appFont(11, weight);
    font.setItalic(italic);
    return font;
}

// A piece of content and the space kept above and below it.
struct Piece {
    QWidget* widget = nullptr;
    int above = 0;
    int below = 0;
};

// A view of another part as wide as it asks within `within` (its minimum when it gives no
// size hint) and as tall as it is at that width.
QSize viewSize(QWidget* widget, int within) {
    const QSize hint = widget->sizeHint();
    // An invalid size hint has width -1, so the minimum width or 0 wins. A hint of 300 within 250
    // gives 250; no hint with a minimum of 40 gives 40.
    const int w = std::min(within, std::max({hint.width(), widget->minimumWidth(), 0}));
    const int h = widget->hasHeightForWidth()
                      ? widget->heightForWidth(w)
                      : std::max({hint.height(), widget->minimumHeight(), 0});
    return {w, std::min(h, widget->maximumHeight())};
}

}  // namespace

// The widgets here are owned by their Qt parents, so these are plain pointers. The built-in ones
// live as long as the bubble; the avatar is made when first needed.
struct MessageBubble::Parts {
    BubbleFrame* frame = nullptr;
    ui::UserAvatar* avatar = nullptr;
    BubbleTextView* sender = nullptr;
    BubbleTextView* forwarded = nullptr;
    ReplyQuoteView* quote = nullptr;
    MediaBodyView* media = nullptr;
    LocalMediaPreviewGrid* local = nullptr;
    BubbleTextView* wait = nullptr;
    BubbleTextView* text = nullptr;
    QWidget* footer = nullptr;
    BubbleTextView* edited = nullptr;
    BubbleTextView* time = nullptr;
    MessageStatusIcon* status = nullptr;
    // Views of other parts of the room, made at bind and dropped at the next.
    QWidget* body = nullptr;
    QWidget* voice = nullptr;
    QWidget* linkPreview = nullptr;
    QWidget* reactions = nullptr;

    std::vector<Piece> pieces;  // in content order, the footer last
    QTimer* longPress = nullptr;
    QVariantAnimation* spring = nullptr;
    bool pressed = false;
    bool swiping = false;
    // Set when the long press has fired, so that the release which follows does not also count as
    // a tap.
    bool longPressed = false;
    QPointF pressAt;
    QString shownKey;  // the message of the last bind, for the highlight fade
};

struct MessageBubble::Layout {
    int width = -1;
    int height = 0;
    QRect frame;
    QRect avatar;
    QRect reactions;
    // The rectangles do not include the swipe: moving the frame carries its children along.
    std::vector<std::pair<QWidget*, QRect>> items;  // in frame coordinates
};

MessageBubble::MessageBubble(BubbleContext context, QWidget* parent)
    : QWidget(parent), context_(context), parts_(std::make_unique<Parts>()) {
    auto& p = *parts_;
    p.frame = new BubbleFrame(this);
    p.sender = new BubbleTextView(p.frame);
    p.forwarded = new BubbleTextView(p.frame);
    p.forwarded->setLeadingIcon(kForwardGlyph, 13);
    p.quote = new ReplyQuoteView(p.frame);
    p.media = new MediaBodyView(context_.images, p.frame);
    p.local = new LocalMediaPreviewGrid(p.frame);
    p.wait = new BubbleTextView(p.frame);
    p.wait->setObjectName(QStringLiteral("uploadWait"));
    p.text = new BubbleTextView(p.frame);
    p.text->setObjectName(QStringLiteral("messageText"));
    p.footer = new QWidget(p.frame);
    // Lets presses on the time or status fall through to the widgets beneath, so the gestures work
    // there as well.
    p.footer->setAttribute(Qt::WA_TransparentForMouseEvents);
    p.edited = new BubbleTextView(p.footer);
    p.time = new BubbleTextView(p.footer);
    p.time->setObjectName(QStringLiteral("messageTime"));
    p.status = new MessageStatusIcon(p.footer);
    // Hides the frame's direct children explicitly, so that isHidden() is meaningful and a piece
    // appears only once a bind adds it. The footer's own children are left alone and follow the
    // footer.
    for (QWidget* piece : p.frame->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        piece->hide();
    }
    // Text views are given a pointer to a palette member rather than a colour, so a palette step
    // needs a repaint of the frame's descendants but no new bind. The search is recursive to reach
    // the footer's children too.
    connect(p.frame, &BubbleFrame::paletteChanged, this, [this] {
        for (QWidget* child : parts_->frame->findChildren<QWidget*>()) {
            child->update();
        }
    });
    p.longPress = new QTimer(this);
    p.longPress->setSingleShot(true);
    p.longPress->setInterval(kLongPressMs);
    connect(p.longPress, &QTimer::timeout, this, [this] {
        auto& parts = *parts_;
        if (!parts.pressed || parts.swiping || !inputs_.onLongPress) {
            return;
        }
        parts.longPressed = true;
        // Runs a copy, because the callback may lead to a new bind, which replaces inputs_ and
        // with it the function being run.
        const auto onLongPress = inputs_.onLongPress;
        onLongPress();
    });
    p.spring = new QVariantAnimation(this);
    p.spring->setDuration(150);
    p.spring->setEasingCurve(QEasingCurve::OutCubic);
    connect(p.spring, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setSwipe(value.toDouble()); });
    setAttribute(Qt::WA_Hover);
}

// Defined here because the header only declares Parts and Layout, and unique_ptr needs the
// complete types to delete them.
MessageBubble::~MessageBubble() = default;

std::vector<MediaItem> MessageBubble::visibleMedia(const ChatMessage& message) {
    return chats::visibleMedia(message);
}

const BubblePalette& MessageBubble::bubblePalette() const {
    return parts_->frame->palette();
}

// Hides the QWidget function of the same name, which is not virtual: a call through a QWidget
// pointer gets Qt's answer instead of the bubble's frame.
QRect MessageBubble::frameGeometry() const {
    return layoutFor(width()).frame;
}

// Takes the inputs by value, which lets the language change handler pass inputs_ itself: the copy
// exists before inputs_ is overwritten.
void MessageBubble::bind(MessageBubbleInputs inputs) {
    auto& p = *parts_;
    // Ends a gesture begun on the previous message. Otherwise its timer could fire the new
    // message's callback, or its spring could go on moving the new content.
    p.longPress->stop();
    p.spring->stop();
    p.pressed = p.swiping = p.longPressed = false;
    swipe_ = 0;
    // Must be compared before shownKey is overwritten. An empty client id does not count as the
    // same message, so two messages without one do not fade into each other.
    const bool sameMessage = p.shownKey == inputs.message.clientId && !p.shownKey.isEmpty();
    inputs_ = std::move(inputs);
    p.shownKey = inputs_.message.clientId;
    // The cache is keyed by width alone, so without this new content at an unchanged width would
    // get the old rectangles.
    layout_.reset();

    const ChatMessage& message = inputs_.message;
    const QString& cid = message.clientId;
    const bool drawable = isDrawableAsKind(message);
    if (!drawable) {
        noteOnce("kind without its record");
    }
    // Views owned by other parts: the previous bind's go.
    for (QWidget** view : {&p.body, &p.voice, &p.linkPreview, &p.reactions}) {
        // The old layout also pointed at these views and is already gone; the piece list is
        // cleared below before anything measures it.
        delete *view;
        *view = nullptr;
    }
    watchScope();
    // A different message takes its colours at once, while a rebind of the same one may animate,
    // for example when its highlight ends.
    applyLook(!sameMessage);
    p.frame->setObjectName(QStringLiteral("bubble-") + cid);
    setObjectName(inputs_.onSwipeReply ? QStringLiteral("swipe-") + cid : QString());

    p.pieces.clear();
    for (QWidget* piece : {static_cast<QWidget*>(p.sender), static_cast<QWidget*>(p.forwarded),
                           static_cast<QWidget*>(p.quote), static_cast<QWidget*>(p.media),
                           static_cast<QWidget*>(p.local), static_cast<QWidget*>(p.wait),
                           static_cast<QWidget*>(p.text)}) {
        piece->hide();
    }
    // The order of these calls matters. The text line depends on whether media was shown and on
    // whether a body view exists, and the footer has to be added last because layoutFor() treats
    // the last piece as the footer.
    addLeadPieces();
    const std::vector<MediaItem> media = visibleMedia(message);
    const bool mediaShown = addMediaPieces(media);
    addTextLine(media, mediaShown, drawable);
    if (!message.deleted && inputs_.linkPreview) {
        p.linkPreview = makeView(inputs_.linkPreview, p.frame);
        if (p.linkPreview) {
            addPiece(p.linkPreview, 4, 0);
        }
    }
    bindFooter();
    bindAround();
    setCursor(inputs_.onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    updateGeometry();
    // Done directly because a bind that leaves the widget's size unchanged brings no resize event.
    applyLayout();
    update();
}

void MessageBubble::noteOnce(const char* what) const {
    if (context_.diagnostics) {
        const ChatMessage& message = inputs_.message;
        context_.diagnostics->noteOnce(message.id.value_or(message.clientId), what);
    }
}

// Returns null both for an empty factory and for one that makes no view, so callers test the
// result. A child made after its parent is on screen stays hidden until shown, hence the show().
QWidget* MessageBubble::makeView(const BubbleViewFactory& factory, QWidget* parent) {
    if (!factory) {
        return nullptr;
    }
    QWidget* view = factory(parent);
    if (view) {
        view->show();
    }
    return view;
}

void MessageBubble::addPiece(QWidget* widget, int above, int below) {
    widget->show();
    parts_->pieces.push_back({widget, above, below});
}

void MessageBubble::addLeadPieces() {
    auto& p = *parts_;
    const ChatMessage& message = inputs_.message;
    const QString& cid = message.clientId;
    const auto& texts = ui::textsOf(this);
    // A deleted message keeps its sender line but loses the forwarded line and the quote.
    const bool live = !message.deleted;
    if (inputs_.senderName) {
        p.sender->setPlain(*inputs_.senderName, metaFont(false, 800), &BubblePalette::accent, 0, 1);
        addPiece(p.sender, 0, 3);
    }
    if (message.forwarded && live) {
        p.forwarded->setObjectName(QStringLiteral("forwarded-") + cid);
        p.forwarded->setPlain(forwardedText(texts), metaFont(true), &BubblePalette::meta, 0, 1);
        addPiece(p.forwarded, 0, 3);
    }
    if (inputs_.quote && live) {
        const ReplyQuote& quote = *inputs_.quote;
        // The quoted message may be deleted while this one is not: the quote then keeps its label
        // and tap callback, but its text is replaced by a notice.
        const bool gone = quote.reply.deleted;
        const QString text = gone ? messageNotAvailableText(texts) : quoteText(texts, quote.reply);
        p.quote->setObjectName(QStringLiteral("quote-") + quote.reply.id);
        p.quote->setQuote(quote.label, text, gone, quote.onTap);
        addPiece(p.quote, 0, 6);
    }
}

bool MessageBubble::addMediaPieces(const std::vector<MediaItem>& media) {
    auto& p = *parts_;
    const ChatMessage& message = inputs_.message;
    const bool live = !message.deleted;
    const MediaBody mediaBody = live ? mediaBodyOf(media) : MediaBody::none;
    bool mediaShown = false;
    if (mediaBody == MediaBody::voice && inputs_.voice) {
        p.voice = makeView(inputs_.voice, p.frame);
        // Without a player mediaShown stays false, and addTextLine() falls back to the message
        // text or a summary.
        if (p.voice) {
            addPiece(p.voice, 0, 0);
            mediaShown = true;
        }
    } else if (mediaBody != MediaBody::none && mediaBody != MediaBody::voice) {
        MediaBodyView::Callbacks callbacks{inputs_.onOpenMedia, inputs_.onOpenFile,
                                           inputs_.onMediaExpired};
        const int undrawable = p.media->setMedia(media, mediaBody, callbacks, inputs_.openingFile);
        // Items that cannot be drawn are only logged; the media body is still added and counts as
        // shown.
        if (undrawable > 0) {
            noteOnce("media item without link, size or kind");
        }
        addPiece(p.media, 0, 0);
        mediaShown = true;
    }
    // Does not set mediaShown: addTextLine() learns of this view from p.body instead.
    if (live && inputs_.body) {
        p.body = makeView(inputs_.body, p.frame);
        if (p.body) {
            addPiece(p.body, 0, 0);
        }
    }
    if (live && !message.uploads.empty()) {
        p.local->setUploads(message.clientId, message.uploads, inputs_.uploadProgress);
        addPiece(p.local, 0, 0);
    }
    if (inputs_.uploadWait) {
        p.wait->setPlain(
            uploadWaitText(ui::textsOf(this), *inputs_.uploadWait, core::Timestamp::now()),
            metaFont(), &BubblePalette::meta);
        addPiece(p.wait, 4, 0);
    }
    return mediaShown;
}

void MessageBubble::addTextLine(const std::vector<MediaItem>& media, bool mediaShown,
                                bool drawable) {
    auto& p = *parts_;
    const ChatMessage& message = inputs_.message;
    const auto& texts = ui::textsOf(this);
    const bool live = !message.deleted;
    TextLine line = textLineOf(message, live && p.body, drawable);
    // A voice message without its player, or media the room cannot draw here, falls back
    // to its text or a summary.
    const bool mediaUnshown = live && !mediaShown && !media.empty();
    // Only an absent line is replaced; the deleted and not available notices stay as they are.
    if (line == TextLine::none && mediaUnshown) {
        line = TextLine::text;
    }
    const auto italicNote = [&](const QString& text) {
        QFont font = bodyFont();
        font.setItalic(true);
        p.text->setPlain(text, font, &BubblePalette::meta, kBodyLineHeight);
        addPiece(p.text, 0, 0);
    };
    switch (line) {
        case TextLine::deleted:
            italicNote(messageDeletedText(texts));
            break;
        case TextLine::notAvailable:
            noteOnce("nothing to show");
            italicNote(messageNotAvailableText(texts));
            break;
        case TextLine::text: {
            // Text after media gets a gap of 4. Without media it needs none, since the sender,
            // forwarded and quote pieces already keep space below themselves.
            const int above = mediaShown && !p.pieces.empty() ? 4 : 0;
            // A message that cannot be drawn as its kind shows its stored text, or an empty string
            // when there is none.
            QString text =
                drawable ? effectiveText(message) : storedTextOf(message).value_or(QString());
            // The summary is the last resort: a caption, when there is one, is shown instead.
            if (text.isEmpty() && mediaUnshown) {
                text = mediaSummaryText(texts, media);
            }
            if (!inputs_.mentionLabels.isEmpty()) {
                p.text->setSpans(mentionText(text, inputs_.mentionLabels), bodyFont(),
                                 &BubblePalette::text, kBodyLineHeight);
            } else {
                p.text->setPlain(text, bodyFont(), &BubblePalette::text, kBodyLineHeight);
            }
            addPiece(p.text, above, 0);
            break;
        }
        case TextLine::none:
            break;
    }
}

void MessageBubble::bindFooter() {
    auto& p = *parts_;
    const ChatMessage& message = inputs_.message;
    const bool edited = showsEdited(message);
    // The hidden flags of this label and of the status icon decide the footer's width in
    // layoutFor() and the positions in applyLayout().
    p.edited->setVisible(edited);
    if (edited) {
        p.edited->setObjectName(QStringLiteral("edited-") + message.clientId);
        p.edited->setPlain(editedText(ui::textsOf(this)), metaFont(true), &BubblePalette::meta);
    }
    p.time->setPlain(formatClockTime(message.createdAt), metaFont(), &BubblePalette::meta);
    p.status->setVisible(inputs_.mine);
    if (inputs_.mine) {
        p.status->setStatus(message.status, inputs_.read);
    }
    p.footer->show();
    // Skips addPiece() but must stay the last entry, or another piece would be placed at the right
    // edge.
    p.pieces.push_back({p.footer, 3, 0});
}

void MessageBubble::bindAround() {
    auto& p = *parts_;
    const ChatMessage& message = inputs_.message;
    if (inputs_.groupOther && inputs_.senderName) {
        // Made on first use and then kept, so bubbles that never show an avatar do not carry one.
        if (!p.avatar) {
            p.avatar = new ui::UserAvatar(message.senderId, *inputs_.senderName, kAvatarSize, this);
        }
        p.avatar->setSeed(message.senderId);
        p.avatar->setName(*inputs_.senderName);
        p.avatar->setImageRef(inputs_.senderAvatar, context_.avatars);
        p.avatar->show();
    } else if (p.avatar) {
        p.avatar->hide();
        // Drops the image reference, so a recycled bubble does not hold on to the previous
        // sender's picture.
        p.avatar->setImageRef(std::nullopt, nullptr);
    }
    if (!message.deleted && inputs_.reactionsBar) {
        // A child of the bubble, not of the frame, because the reactions lie below the frame. It
        // is therefore not a piece and gets its own rectangle.
        p.reactions = makeView(inputs_.reactionsBar, this);
    }
}

void MessageBubble::applyLook(bool jump) {
    const ui::Theme& theme = ui::themeOf(this);
    BubbleFrame::Look look;
    // The highlight wins over the sides' own colours and has no shadows, but the corners still
    // depend on whose message it is.
    if (inputs_.highlighted) {
        look = {BubblePalette::highlighted(theme), theme.colors.accentSoft, {}};
    } else if (inputs_.mine) {
        look = {BubblePalette::mine(theme), theme.palette.outgoingBubble,
                theme.palette.accentShadows};
    } else {
        look = {BubblePalette::standard(theme), theme.palette.incomingBubble,
                theme.palette.softShadows};
    }
    parts_->frame->setLook(look, bubbleCorners(inputs_.mine), jump);
}

void MessageBubble::watchScope() {
    ui::UiScope* scope = ui::UiScope::of(this);
    // Called on each bind, so an unchanged scope returns early; otherwise the handlers would pile
    // up. watched_ is a QPointer and turns null if the scope is destroyed.
    if (scope == watched_) {
        return;
    }
    for (const QMetaObject::Connection& connection : scopeConnections_) {
        disconnect(connection);
    }
    scopeConnections_.clear();
    watched_ = scope;
    if (!scope) {
        return;
    }
    // The theme animates in steps of its own: each step is taken as it is. A new language
    // draws the same inputs again.
    scopeConnections_.push_back(
        connect(&scope->theme(), &ui::ThemeController::changed, this, [this] { applyLook(true); }));
    scopeConnections_.push_back(
        connect(scope, &ui::UiScope::textsChanged, this, [this] { bind(inputs_); }));
}

// Keeps one width at a time: asking for 400 and then 360 drops the result for 400. The returned
// reference is valid only until a call with another width or the next bind.
const MessageBubble::Layout& MessageBubble::layoutFor(int width) const {
    if (layout_ && layout_->width == width) {
        return *layout_;
    }
    auto& p = *parts_;
    auto result = std::make_unique<Layout>();
    result->width = width;
    const int maxFrame = bubbleMaxWidth(width, inputs_.groupOther);
    // A maximum frame of 300 leaves 300 - 13 - 13 = 274 for the content. The floor of 1 keeps the
    // limit positive in a very narrow list.
    const int limit = std::max(1, maxFrame - kPadLeft - kPadRight);

    // Natural widths within the limit: text-like pieces by their lines, the rest as wide
    // as they ask (media bodies are 240 at most).
    const auto footerSize = [&p](int) {
        // Must add up to what applyLayout() places. An edited label of 30 and a time of 28 with a
        // status icon give 30 + 4 + 28 + 3 + 14 = 79. The height is at least 14, the size the icon
        // is centred by.
        int w = 0;
        int h = 14;
        if (!p.edited->isHidden()) {
            // A width this large keeps the short label from wrapping.
            const QSize edited = p.edited->measure(10000);
            w += edited.width() + 4;
            h = std::max(h, edited.height());
        }
        const QSize time = p.time->measure(10000);
        w += time.width();
        h = std::max(h, time.height());
        if (!p.status->isHidden()) {
            w += 3 + 14;
        }
        return QSize(w, h);
    };
    // The footer, quote, media and upload pieces are recognised by pointer and text views by type;
    // whatever remains is a view made by a factory.
    const auto measure = [&](QWidget* widget, int within) -> QSize {
        if (widget == p.footer) {
            return footerSize(within);
        }
        if (auto* text = qobject_cast<BubbleTextView*>(widget)) {
            return text->measure(within);
        }
        if (widget == p.quote) {
            return p.quote->measure(within);
        }
        if (widget == p.media) {
            return p.media->measure(within);
        }
        if (widget == p.local) {
            return p.local->measure(within);
        }
        return viewSize(widget, within);
    };
    // First pass: the widest piece sets the content width. A text of 120 over a footer of 79 gives
    // 120, while a text of 40 gives 79, so a short message is widened to hold its footer.
    int contentWidth = 0;
    for (const Piece& piece : p.pieces) {
        contentWidth = std::max(contentWidth, measure(piece.widget, limit).width());
    }
    contentWidth = std::min(contentWidth, limit);
    int y = kPadTop;
    for (std::size_t i = 0; i < p.pieces.size(); ++i) {
        const Piece& piece = p.pieces[i];
        y += piece.above;
        // Second pass: measured again at the final width, since heights depend on it.
        const QSize size = measure(piece.widget, contentWidth);
        const bool last = i + 1 == p.pieces.size();
        // The footer stands at the right edge, the rest at the left.
        const int w = last ? size.width()
                           : (qobject_cast<BubbleTextView*>(piece.widget) || piece.widget == p.quote
                                  ? contentWidth
                                  : size.width());
        // With a content width of 120 and a footer of 79 the footer starts at 13 + 120 - 79 = 54.
        const int x = last ? kPadLeft + contentWidth - size.width() : kPadLeft;
        result->items.emplace_back(piece.widget, QRect(x, y, w, size.height()));
        y += size.height() + piece.below;
    }
    const int frameHeight = y + kPadBottom;
    const int frameWidth = contentWidth + kPadLeft + kPadRight;
    const int startX = kBubbleSideSpace + (inputs_.groupOther ? kAvatarColumn : 0);
    const int frameX = inputs_.mine ? width - kBubbleSideSpace - frameWidth : startX;
    result->frame = QRect(frameX, kOuterSpace, frameWidth, frameHeight);
    // QRect::bottom() is the last row inside, hence the + 1. A frame at 4 with height 60 ends at
    // 64, which makes the bubble 68 high.
    int bottom = result->frame.bottom() + 1 + kOuterSpace;
    if (inputs_.groupOther) {
        // The avatar's lower edge stays 4 above the frame's: for a frame ending at 64 it spans 30
        // to 60.
        result->avatar = QRect(kBubbleSideSpace, result->frame.bottom() + 1 - 4 - kAvatarSize,
                               kAvatarSize, kAvatarSize);
    }
    if (p.reactions) {
        const int indent = inputs_.groupOther ? kAvatarColumn : 0;
        const int available = std::max(0, width - 2 * kBubbleSideSpace - indent);
        const QSize size = viewSize(p.reactions, available);
        const int w = size.width();
        const int h = size.height();
        const int x = inputs_.mine ? width - kBubbleSideSpace - w : kBubbleSideSpace + indent;
        // Takes back the outer space and leaves 2, so the reactions sit close under the frame; the
        // space is added again below them.
        result->reactions = QRect(x, bottom - kOuterSpace + 2, w, h);
        bottom = result->reactions.bottom() + 1 + kOuterSpace;
    }
    result->height = bottom;
    layout_ = std::move(result);
    return *layout_;
}

int MessageBubble::heightForWidth(int width) const {
    return layoutFor(width).height;
}

QSize MessageBubble::sizeHint() const {
    // Before the first resize there may be no width yet, so a nominal 400 is used.
    const int w = width() > 0 ? width() : 400;
    return {w, heightForWidth(w)};
}

// Only the frame, avatar and reactions are shifted by the swipe; the pieces move with the frame.
void MessageBubble::applyLayout() {
    const Layout& layout = layoutFor(width());
    auto& p = *parts_;
    const int dx = static_cast<int>(std::lround(swipe_));
    p.frame->setGeometry(layout.frame.translated(dx, 0));
    for (const auto& [widget, rect] : layout.items) {
        widget->setGeometry(rect);
    }
    // Hidden widgets get their resize events only when shown: place the bodies now.
    p.media->relayout();
    p.local->relayout();
    // Walks the same widths and gaps as footerSize in layoutFor(); change both together.
    if (!p.footer->isHidden()) {
        const QRect footer = p.footer->geometry();
        int x = 0;
        const int h = footer.height();
        if (!p.edited->isHidden()) {
            const QSize edited = p.edited->measure(10000);
            p.edited->setGeometry(x, (h - edited.height()) / 2, edited.width(), edited.height());
            x += edited.width() + 4;
        }
        const QSize time = p.time->measure(10000);
        p.time->setGeometry(x, (h - time.height()) / 2, time.width(), time.height());
        x += time.width() + 3;
        p.status->move(x, (h - 14) / 2);
    }
    if (p.avatar && !p.avatar->isHidden()) {
        p.avatar->setGeometry(layout.avatar.translated(dx, 0));
    }
    if (p.reactions) {
        p.reactions->setGeometry(layout.reactions.translated(dx, 0));
    }
}

void MessageBubble::resizeEvent(QResizeEvent*) {
    applyLayout();
}

void MessageBubble::setSwipe(double offset) {
    // A swipe to the left is held at 0. The cached layout is reused here, so a drag moves widgets
    // without measuring the text again.
    swipe_ = std::max(0.0, offset);
    applyLayout();
    // The shadows are painted by this widget rather than the frame, so they have to be redrawn at
    // the new place.
    update();
}

void MessageBubble::springBack() {
    parts_->spring->stop();
    // Starts from wherever the drag ended; the animation's value changes feed setSwipe() until the
    // offset is 0.
    parts_->spring->setStartValue(swipe_);
    parts_->spring->setEndValue(0.0);
    parts_->spring->start();
}

bool MessageBubble::event(QEvent* event) {
    if (event->type() == QEvent::Paint) {
        // The frame's shadows lie outside it: painted here, under the frame.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        parts_->frame->paintShadows(painter, QRectF(parts_->frame->geometry()));
        // The base class is not called for paint events, so a paintEvent() override would not run.
        // The children paint after this and cover the inner part of the shadows.
        return true;
    }
    return QWidget::event(event);
}

void MessageBubble::mousePressEvent(QMouseEvent* event) {
    auto& p = *parts_;
    const QRect frame = p.frame->geometry();
    if (event->button() != Qt::LeftButton || !frame.contains(event->position().toPoint())) {
        // Presses beside the frame are passed on to the parent, as are those of other buttons.
        event->ignore();
        return;
    }
    p.pressed = true;
    p.swiping = false;
    p.longPressed = false;
    p.pressAt = event->position();
    p.spring->stop();
    if (inputs_.onLongPress) {
        p.longPress->start();
    }
}

void MessageBubble::mouseMoveEvent(QMouseEvent* event) {
    auto& p = *parts_;
    if (!p.pressed) {
        event->ignore();
        return;
    }
    const QPointF delta = event->position() - p.pressAt;
    // A swipe must go right by more than 8 and be more horizontal than vertical: a move of (12, 5)
    // starts one, while (12, 15) only cancels the long press. Once begun, it no longer depends on
    // direction.
    if (!p.swiping && inputs_.onSwipeReply && delta.x() > kSwipeStart &&
        std::abs(delta.x()) > std::abs(delta.y())) {
        p.swiping = true;
        p.longPress->stop();
    }
    if (!p.swiping && (std::abs(delta.x()) > kSwipeStart || std::abs(delta.y()) > kSwipeStart)) {
        p.longPress->stop();
    }
    if (p.swiping) {
        // Subtracting the start distance makes the frame set off from rest instead of jumping by
        // 8.
        setSwipe(delta.x() - kSwipeStart);
    }
}

void MessageBubble::mouseReleaseEvent(QMouseEvent* event) {
    auto& p = *parts_;
    if (!p.pressed) {
        event->ignore();
        return;
    }
    p.pressed = false;
    p.longPress->stop();
    if (p.swiping) {
        p.swiping = false;
        // Decided before springBack() begins to change the offset. The callback comes last, on a
        // copy, because it may bind this bubble again.
        const bool reply = swipe_ > kSwipeReplyFraction * width();
        springBack();
        if (reply && inputs_.onSwipeReply) {
            const auto onSwipeReply = inputs_.onSwipeReply;
            onSwipeReply();
        }
        return;
    }
    const QPointF delta = event->position() - p.pressAt;
    // Compares only the press and release points, so a pointer that wandered off without starting
    // a swipe and came back still taps.
    const bool still = std::abs(delta.x()) <= kSwipeStart && std::abs(delta.y()) <= kSwipeStart;
    if (!p.longPressed && still && inputs_.onTap) {
        const auto onTap = inputs_.onTap;
        onTap();
    }
}

// A context menu request inside the frame runs the long press callback at once, without the timer.
void MessageBubble::contextMenuEvent(QContextMenuEvent* event) {
    if (!inputs_.onLongPress || !parts_->frame->geometry().contains(event->pos())) {
        event->ignore();
        return;
    }
    const auto onLongPress = inputs_.onLongPress;
    onLongPress();
}

}  // namespace orbelin::chats
