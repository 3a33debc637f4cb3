#pragma once

#include "features/chats/data/records/chat_message.h"

#include <QtCore/QtGlobal>

#include <cstddef>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

namespace orbelin::chats {

// A page reply's messages: the readable elements of its "messages" list in their order, and
// how many were skipped as unreadable, with the first one's error.
struct MessagePageRead {
    std::vector<ChatMessage> messages;
    int skipped = 0;
    std::exception_ptr firstSkip;
};

// The messages of a page reply of `roomId` from its text, as parsing the whole text and
// reading each element with ChatMessage::fromJson gives them: throws core::JsonSyntaxError
// when the text is not JSON and core::JsonTypeError when it holds no "messages" list.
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
