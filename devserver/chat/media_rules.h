#pragma once

#include "devserver/http/reply.h"

namespace orbelin::devserver {

// The refusal code of a media create body the server never takes (programs, scripts, web
// pages), or nullptr.
const char* refusedMediaCode(const Json& meta);

}  // namespace orbelin::devserver
