#pragma once

#include <QtCore/QRect>

#include <vector>

namespace orbelin::chats {

// Columns of an album of `count` tiles: 1, 2 for 2 to 4, 3 from 5 on.
int albumColumns(int count);

// Tile places in a grid `width` wide: 4:3 tiles in one column, squares otherwise, 2 px
// apart; rows fill left to right.
std::vector<QRect> albumTileRects(int count, int width);
int albumHeight(int count, int width);

}  // namespace orbelin::chats
