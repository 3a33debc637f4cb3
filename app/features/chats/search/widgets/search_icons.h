#pragma once

#include "ui/widgets/icons.h"

namespace orbelin::chats::search_icons {

// Glyphs of the bundled Material icons font that the kit's list does not name yet.
inline constexpr ui::Icon searchOff = static_cast<ui::Icon>(0xea76);
inline constexpr ui::Icon people = static_cast<ui::Icon>(0xe7fb);
inline constexpr ui::Icon groupAdd = static_cast<ui::Icon>(0xe7f0);
inline constexpr ui::Icon campaign = static_cast<ui::Icon>(0xef49);
inline constexpr ui::Icon personSearch = static_cast<ui::Icon>(0xf106);

}  // namespace orbelin::chats::search_icons
