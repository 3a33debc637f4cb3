#pragma once

// Every sub-record of rooms and messages.
#include "features/chats/data/records/enums.h"
#include "features/chats/data/records/media.h"
#include "features/chats/data/records/message_parts.h"
#include "features/chats/data/records/room_parts.h"
#include "media/image_ref.h"
