#pragma once

#include "devserver/http/reply.h"

#include <exception>

namespace orbelin::devserver {

// Thrown by a route (or a check it calls) to answer with an error at once; the dispatcher
// sends its reply.
class Refusal : public std::exception {
public:
    explicit Refusal(Reply reply) : reply_(std::move(reply)) {}
    const Reply& reply() const { return reply_; }
    const char* what() const noexcept override { return "request refused"; }

private:
    Reply reply_;
};

inline Refusal refuse(int status, const char* code, const QString& message,
                      const QString& reason = QString()) {
    return Refusal(errorReply(status, code, message, reason));
}

}  // namespace orbelin::devserver
