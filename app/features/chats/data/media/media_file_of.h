#pragma once

#include "features/chats/data/records/media.h"
#include "media/media_file.h"

namespace orbelin::chats {

// What the media downloader needs of a server media item.
media::MediaFile mediaFileOf(const MediaItem& item);

}  // namespace orbelin::chats
