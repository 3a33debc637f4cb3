#pragma once

#include "features/chats/bubble/bubble_inputs.h"
#include "features/chats/bubble/bubble_palette.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

namespace orbelin::ui {
class AvatarImageSource;
class UiScope;
}  // namespace orbelin::ui

namespace orbelin::chats {

class BubbleDiagnostics;
class BubbleImages;

// What the bubbles of one list share; each pointer may be null (tiles then stay on their
// placeholder, avatars on their initials, bad rows go unlogged).
struct BubbleContext {
    BubbleImages* images = nullptr;
    ui::AvatarImageSource* avatars = nullptr;
    BubbleDiagnostics* diagnostics = nullptr;
};

// One chat message: the frame with its colours, the sender line, "Forwarded", the quote,
// the media or body, the upload state, the text and the footer with "Edited", the time and
// the status; around it the avatar column of groups, the reaction chips and the swipe to
// reply. Aligned right for my messages and left for others'.
//
// Built once and bound many times: the message list recycles bubbles, so bind() replaces
// everything a previous bind showed. The bubble is laid out at the list's full width and
// keeps kBubbleSideSpace on either side; heightForWidth() measures the content without a
// layout pass and keeps the result for that width until the next bind.
class MessageBubble : public QWidget {
    Q_OBJECT
public:
    explicit MessageBubble(BubbleContext context, QWidget* parent = nullptr);
    ~MessageBubble() override;

    void bind(MessageBubbleInputs inputs);
    const MessageBubbleInputs& inputs() const { return inputs_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // The frame's place in this widget (without the swipe offset) and its palette.
    QRect frameGeometry() const;
    const BubblePalette& bubblePalette() const;
    // Horizontal offset of a swipe in progress (0 at rest).
    double swipeOffset() const { return swipe_; }

    static std::vector<MediaItem> visibleMedia(const ChatMessage& message);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Parts;
    struct Layout;

    // bind() in content order: sender, forward and quote lines; media, bodies and uploads;
    // the text line; the footer; the avatar and reactions around the frame.
    void addLeadPieces();
    bool addMediaPieces(const std::vector<MediaItem>& media);
    void addTextLine(const std::vector<MediaItem>& media, bool mediaShown, bool drawable);
    void bindFooter();
    void bindAround();
    void addPiece(QWidget* widget, int above, int below);
    static QWidget* makeView(const BubbleViewFactory& factory, QWidget* parent);
    void noteOnce(const char* what) const;

    const Layout& layoutFor(int width) const;
    void applyLayout();
    void applyLook(bool jump);
    void watchScope();
    void setSwipe(double offset);
    void springBack();

    BubbleContext context_;
    MessageBubbleInputs inputs_;
    std::unique_ptr<Parts> parts_;
    mutable std::unique_ptr<Layout> layout_;
    double swipe_ = 0;
    QPointer<QObject> watched_;
    std::vector<QMetaObject::Connection> scopeConnections_;
};

}  // namespace orbelin::chats
