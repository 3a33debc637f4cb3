#pragma once

#include "core/base/cancel_token.h"
#include "core/runtime/async/task_scope.h"
#include "features/chats/data/records/media.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtGui/QImage>

#include <qcoro/qcorotask.h>

#include <list>
#include <optional>

namespace orbelin::media {
class MediaImageLoader;
}

namespace orbelin::chats {

// Where a media tile takes its picture from: the thumbnail when there is one, else the
// full link; cached under the media's key, so a re-signed link reuses the bytes.
struct TileSource {
    QString key;
    QString url;
    friend bool operator==(const TileSource&, const TileSource&) = default;
};

// None for a video without a thumbnail (drawn as a dark box).
std::optional<TileSource> tileSourceOf(const MediaItem& item);
// A tile shows its fallback for an item it cannot draw: no link, no size, or a kind that
// is neither image nor video.
bool isTileDrawable(const MediaItem& item);

// Decoded tile pictures, over the one media image cache: files come from the media image
// loader (cache first, then the network), are decoded off the UI thread at the tile's
// pixel size and kept in memory, least recently used out first, so recycled bubbles paint
// a known picture at once.
class BubbleImages {
public:
    static constexpr int kDefaultDecoded = 200;

    explicit BubbleImages(media::MediaImageLoader& loader, int maxDecoded = kDefaultDecoded);

    // A picture decoded before at this size, or a null image.
    QImage cached(const QString& key, int targetPx);
    // Loads and decodes; throws what the loader throws, ImageDecodeFailed for bytes that
    // are no picture, core::OwnerGone when these pictures went (their screen closed) while
    // it waited.
    QCoro::Task<QImage> load(TileSource source, int targetPx, core::CancelTokenPtr cancel = {});

    int decodedCount() const { return static_cast<int>(order_.size()); }
    // Forgets the decoded pictures (the files stay in the media cache).
    void clearMemory();

private:
    void remember(const QString& memoryKey, const QImage& image);

    media::MediaImageLoader& loader_;
    int maxDecoded_;
    std::list<QString> order_;  // most recent first
    QHash<QString, std::pair<QImage, std::list<QString>::iterator>> decoded_;
    core::TaskScope tasks_;  // last: goes first
};

struct ImageDecodeFailed : std::exception {
    const char* what() const noexcept override { return "image not decoded"; }
};

// Bad rows are logged once per message, by id, never with their text.
class BubbleDiagnostics {
public:
    // Logs and gives true the first time for this message, whatever the reason.
    bool noteOnce(const QString& messageKey, const char* reason);

private:
    QSet<QString> logged_;
};

}  // namespace orbelin::chats
