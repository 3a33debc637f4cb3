#pragma once

#include <stdexcept>

namespace orbelin::chats {

// A chat store failure that is not the SQLite library's (files around the database).
class ChatStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A call met a damaged store, which was rebuilt from what could still be read of its unsent
// messages; the calls after it use the new store.
class ChatStoreRebuilt : public ChatStoreError {
public:
    ChatStoreRebuilt() : ChatStoreError("the chat store was damaged and rebuilt") {}
};

// The store was damaged again after a rebuild in this run (or could not be rebuilt): it is
// not used again until the next start.
class ChatStoreBroken : public ChatStoreError {
public:
    ChatStoreBroken() : ChatStoreError("the chat store is damaged") {}
};

}  // namespace orbelin::chats
