#pragma once

#include "features/chats/data/records/chat_message.h"
#include "features/chats/shared_media/shared_media_section.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QVBoxLayout;

namespace orbelin::media {
class MediaImageLoader;
}

namespace orbelin::chats {

class BubbleImages;
class MediaTile;

using SharedMediaPair = std::pair<ChatMessage, MediaItem>;

// The grid of the photos and videos tab: square tiles, three to a row, each opening its
// item; a tile whose picture fails to load reports its message.
class SharedMediaTiles : public QWidget {
    Q_OBJECT
public:
    SharedMediaTiles(BubbleImages* images, std::vector<SharedMediaPair> items,
                     std::function<void(const ChatMessage&, const MediaItem&)> onOpen,
                     std::function<void(const ChatMessage&)> onLinkFailed,
                     QWidget* parent = nullptr);

    static constexpr int kColumns = 3;
    static constexpr int kGap = 4;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    MediaTile* tile(int index) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    std::vector<MediaTile*> tiles_;
};

struct ProfileMediaGridInputs {
    SharedMediaSectionDeps section;  // texts and showSnack: the widget's own when empty
    std::vector<SharedMediaPair> items;
    std::function<void(const ChatMessage&, const MediaItem&)> onOpenMedia;
    media::MediaImageLoader* imageLoader = nullptr;  // none: tiles keep their placeholder
    int padding = 22;                                // 22 in group information, 9 in a profile
};

// The "Shared media" section of group information and of a person's profile: a header
// with the number of photos and videos, the tab selector, and the tab's content.
class ProfileMediaGrid : public QWidget {
    Q_OBJECT
public:
    explicit ProfileMediaGrid(ProfileMediaGridInputs inputs, QWidget* parent = nullptr);
    ~ProfileMediaGrid() override;

    SharedMediaSection& section() { return *section_; }
    void rebuild();

private:
    void buildMediaTab(QVBoxLayout* content);
    void buildFilesTab(QVBoxLayout* content);
    QWidget* errorView();
    QWidget* fileRow(const SharedFile& file);

    ProfileMediaGridInputs inputs_;
    std::unique_ptr<BubbleImages> images_;
    QWidget* header_ = nullptr;
    QWidget* tabs_ = nullptr;
    QWidget* content_ = nullptr;
    SharedMediaSection* section_ = nullptr;
};

}  // namespace orbelin::chats
