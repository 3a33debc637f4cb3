#pragma once

#include <QtCore/QSize>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace orbelin::ui {

// A size × ratio image, transparent, drawn by draw(QPainter&).
template <typename Draw>
QPixmap drawnFace(QSize size, qreal ratio, Draw&& draw) {
    QPixmap image(size * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        std::forward<Draw>(draw)(painter);
    }
    return image;
}

// A widget's look drawn once per key and copied on every later paint: widgets that only
// move (chips of a reordered strip, avatars riding on them) repaint as one copy instead of
// their shapes and text. The image is transparent where the drawing leaves it so.
template <typename Key>
class CachedFace {
public:
    // The image for `key`, drawn by draw(QPainter&) into a size × ratio image when the
    // key, the size or the ratio changed.
    template <typename Draw>
    const QPixmap& imageFor(Key key, QSize size, qreal ratio, Draw&& draw) {
        if (!key_ || !(*key_ == key) || size_ != size || ratio_ != ratio || image_.isNull()) {
            image_ = drawnFace(size, ratio, std::forward<Draw>(draw));
            key_ = std::move(key);
            size_ = size;
            ratio_ = ratio;
            ++drawn_;
        }
        return image_;
    }
    // Times the face was drawn afresh.
    long drawn() const { return drawn_; }

private:
    std::optional<Key> key_;
    QSize size_;
    qreal ratio_ = 0;
    QPixmap image_;
    long drawn_ = 0;
};

// Faces shared by many places that paint the same look (the avatars of a list's rows): the
// `capacity` used last are kept, each drawn once. Looked up by comparing keys, so a key whose
// first members tell faces apart quickly keeps the search cheap.
template <typename Key>
class CachedFaces {
public:
    explicit CachedFaces(std::size_t capacity) : capacity_(capacity) {}

    // The image stays valid until the next call.
    template <typename Draw>
    const QPixmap& imageFor(const Key& key, QSize size, qreal ratio, Draw&& draw) {
        const auto found = std::find_if(faces_.begin(), faces_.end(), [&](const Entry& e) {
            return e.size == size && e.ratio == ratio && e.key == key;
        });
        if (found != faces_.end()) {
            found->used = ++tick_;
            return found->image;
        }
        if (faces_.size() >= capacity_) {
            faces_.erase(
                std::min_element(faces_.begin(), faces_.end(),
                                 [](const Entry& a, const Entry& b) { return a.used < b.used; }));
        }
        ++drawn_;
        faces_.push_back(
            Entry{key, size, ratio, drawnFace(size, ratio, std::forward<Draw>(draw)), ++tick_});
        return faces_.back().image;
    }
    long drawn() const { return drawn_; }

private:
    struct Entry {
        Key key;
        QSize size;
        qreal ratio;
        QPixmap image;
        quint64 used;
    };

    std::size_t capacity_;
    std::vector<Entry> faces_;
    quint64 tick_ = 0;
    long drawn_ = 0;
};

}  // namespace orbelin::ui
