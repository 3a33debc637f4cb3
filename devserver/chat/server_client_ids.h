#pragma once

#include <string>

namespace orbelin::devserver {

// A client id for a message the server sends itself (controls, seeds): "<prefix>-<n>-" and
// a random tag, so the same counter in a later run on the same state file is never taken
// for a resend of a stored message.
std::string serverClientId(const char* prefix, long long n);

}  // namespace orbelin::devserver
