#pragma once

#include <stdexcept>

namespace orbelin::devserver {

// A control call named a user or session the server does not have.
class UnknownRecord : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace orbelin::devserver
