#pragma once

#include <QtCore/QSize>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <optional>
#include <utility>

namespace orbelin::ui {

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
            QPixmap image(size * ratio);
            image.setDevicePixelRatio(ratio);
            image.fill(Qt::transparent);
            {
                QPainter painter(&image);
                std::forward<Draw>(draw)(painter);
            }
            image_ = std::move(image);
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

}  // namespace orbelin::ui
