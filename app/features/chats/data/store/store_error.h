#pragma once

#include <stdexcept>

namespace orbelin::chats {

// A chat store failure that is not the SQLite library's (files around the database).
class ChatStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace orbelin::chats
