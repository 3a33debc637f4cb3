#pragma once

namespace orbelin::devserver {

class DevState;
class Router;
class SocialState;

// /v1/friends..., /v1/feed and /v1/users/{id}/posts.
void addSocialRoutes(Router& router, DevState& state, SocialState& social);
// Friends, requests and posts made directly under /test/social/ (scripts and manual runs).
void addSocialTestRoutes(Router& router, SocialState& social);

}  // namespace orbelin::devserver
