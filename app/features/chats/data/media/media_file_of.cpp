/*
 * Builds the downloader's file description from a chat media item, translating the media kind from
 * one enum to the other.
 */
#include "features/chats/data/media/media_file_of.h"

namespace orbelin::chats {

namespace {

media::MediaFileKind fileKindOf(ChatMediaKind kind) {
    switch (kind) {
        case ChatMediaKind::image:
            return media::MediaFileKind::image;
        case ChatMediaKind::video:
            return media::MediaFileKind::video;
        case ChatMediaKind::audio:
            return media::MediaFileKind::audio;
        case ChatMediaKind::file:
            // Leaves the switch for the return below, which also covers a value outside the enum.
            break;
    }
    return media::MediaFileKind::file;
}

}  // namespace

media::MediaFile mediaFileOf(const MediaItem& item) {
    return {item.id, fileKindOf(item.kind), item.url, item.size, item.name};
}

}  // namespace orbelin::chats
