#pragma once

#include "devserver/chat/chat_state.h"
#include "devserver/http/router.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

namespace orbelin::devserver {

class ChatHub;
class DevState;

struct ChatRouteContext {
    DevState& state;
    ChatState& chats;
    ChatHub& hub;
};

// A chat route's body: the request, the signed-in user's id and the shared context.
using ChatHandler = std::function<Reply(const RouteRequest&, qint64 me, ChatRouteContext&)>;

// Adds authenticated chat routes: each needs a bearer, and a ChatRefusal it throws becomes
// the error answer with its status and code.
class ChatRoutes {
public:
    ChatRoutes(Router& router, DevState& state, ChatState& chats, ChatHub& hub);

    void add(const char* method, const char* pattern, ChatHandler handler);
    Router& router() { return router_; }
    ChatRouteContext& context() { return *context_; }

private:
    Router& router_;
    std::shared_ptr<ChatRouteContext> context_;
};

// The path's integer "{name}"; a value that is not one reads as a room that does not exist.
qint64 idParam(const RouteRequest& request, const char* name);
std::optional<QString> queryText(const QByteArray& query, const char* key);
// ChatRefusal 400 INVALID_QUERY when present but not an integer.
std::optional<qint64> queryInt(const QByteArray& query, const char* key);
// The JSON body ({} when empty); ChatRefusal 400 INVALID_REQUEST when it is not an object.
Json bodyOf(const RouteRequest& request);

// The room of "{id}" and the message of "{mid}" in it, as the caller may see them.
ChatRoomRecord& roomFor(const RouteRequest& request, qint64 me, ChatRouteContext& c);
ChatMessageRecord& messageFor(const RouteRequest& request, qint64 me, ChatRouteContext& c);

// Per resource, all under /v1/chats (media under /v1/media and the storage paths).
void addChatRoomRoutes(ChatRoutes& routes);
void addChatMessageRoutes(ChatRoutes& routes);
void addChatThreadRoutes(ChatRoutes& routes);
void addChatReactionRoutes(ChatRoutes& routes);
void addChatMediaRoutes(ChatRoutes& routes);

}  // namespace orbelin::devserver
