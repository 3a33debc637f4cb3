/*
 * Lays out an album's tiles as a grid from their count and the width. The rectangles and the total
 * height come from the same column and tile size steps, so the height ends where the last row
 * does; a change to one must reach the other.
 */
#include "features/chats/bubble/album_layout.h"

#include <algorithm>

namespace orbelin::chats {

namespace {
constexpr int kAlbumSpacing = 2;

// Division rounds down: 3 columns in 200 px give (200 - 4) / 3 = 65, leaving 1 px unused. A width
// below the gaps gives 0.
int tileWidthOf(int columns, int width) {
    return std::max(0, (width - (columns - 1) * kAlbumSpacing) / columns);
}

int tileHeightOf(int columns, int tileWidth) {
    return columns == 1 ? tileWidth * 3 / 4 : tileWidth;
}
}  // namespace

int albumColumns(int count) {
    if (count <= 1) {
        return 1;
    }
    return count <= 4 ? 2 : 3;
}

std::vector<QRect> albumTileRects(int count, int width) {
    std::vector<QRect> rects;
    if (count <= 0) {
        return rects;
    }
    const int columns = albumColumns(count);
    const int tileWidth = tileWidthOf(columns, width);
    const int tileHeight = tileHeightOf(columns, tileWidth);
    rects.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int row = i / columns;
        const int column = i % columns;
        rects.emplace_back(column * (tileWidth + kAlbumSpacing), row * (tileHeight + kAlbumSpacing),
                           tileWidth, tileHeight);
    }
    return rects;
}

int albumHeight(int count, int width) {
    if (count <= 0) {
        return 0;
    }
    const int columns = albumColumns(count);
    // Rounds up, so 7 tiles in 3 columns take (7 + 2) / 3 = 3 rows.
    const int rows = (count + columns - 1) / columns;
    const int tileHeight = tileHeightOf(columns, tileWidthOf(columns, width));
    return rows * tileHeight + (rows - 1) * kAlbumSpacing;
}

}  // namespace orbelin::chats
