#pragma once

namespace orbelin::devserver {

class ChatState;
class Router;

// Presigned media storage: the PUT slot that checks the signed headers, and downloads
// behind expiring signed links. Neither takes a bearer token: the link is the permission.
void addMediaStorageRoutes(Router& router, ChatState& chats);

}  // namespace orbelin::devserver
