#pragma once

#include "features/chats/data/records/chat_message.h"

#include <QtCore/QString>
#include <QtCore/QtGlobal>

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace orbelin::chats {

// A page reply's messages: the readable elements of its "messages" list in their order, and
// the unreadable ones, skipped: their ids where one is readable, and the error's type.
struct MessagePageRead {
    struct Skip {
        std::optional<QString> id;
        QString typeName;
    };
    std::vector<ChatMessage> messages;
    std::vector<Skip> skips;
};

// The messages of a page reply of `roomId` from its text, as core::json::forEachListElement
// and ChatMessage::fromJson give them: an element the parser refuses is skipped like one
// fromJson refuses. Throws core::JsonSyntaxError when the text is not an object of
// well-formed members and core::JsonTypeError when it holds no "messages" list.
// Catch-up reads pages by the hundred, so the usual elements are read straight from the
// bytes, without a JSON value made of each. `expected`, the page's size limit, sizes the list.
MessagePageRead readMessagePage(std::string_view text, qint64 roomId, std::size_t expected = 0);

namespace detail {

struct OnePassPage {
    MessagePageRead page;
    int readInPlace = 0;  // elements read straight from the bytes
};

// The one-pass reading alone: none for a text it does not take (not JSON, no list, a shape
// it leaves to the parser), which then goes the general way. Elements it does not read
// itself are parsed alone and read with ChatMessage::fromJson.
std::optional<OnePassPage> readMessagePageInOnePass(std::string_view text, qint64 roomId,
                                                    std::size_t expected = 0);

}  // namespace detail

}  // namespace orbelin::chats
