#pragma once

#include "core/api/session.h"
#include "core/api/session_kind.h"
#include "core/base/json.h"
#include "core/base/timestamp.h"

#include <QtCore/QString>

#include <variant>

namespace orbelin::auth {

// The answer of a link start. The computer keeps its own lifetime and does not use
// expiresAt.
struct LinkStart {
    QString code;
    QString pollSecret;
    core::Timestamp expiresAt;

    // "LinkStart(expiresAt: ...)": the code and the secret never appear in a text form.
    QString toString() const;
    // "code" and "pollSecret" texts, "expiresAt" a parsable time; else core::JsonTypeError.
    static LinkStart fromJson(const core::Json& body);
};

struct LinkPending {
    friend bool operator==(const LinkPending&, const LinkPending&) = default;
};
struct LinkExpired {
    friend bool operator==(const LinkExpired&, const LinkExpired&) = default;
};
struct LinkApproved {
    core::Session session;
    friend bool operator==(const LinkApproved&, const LinkApproved&) = default;
};

using LinkPollResult = std::variant<LinkPending, LinkExpired, LinkApproved>;

// "expired", "approved" (with a session), anything else (also no status) is pending.
// Throws core::JsonTypeError when an approved answer carries no readable session.
LinkPollResult readLinkPollResult(const core::Json& body);

// What is asking to be linked, as the phone shows it before approving.
struct LinkRequestInfo {
    core::SessionKind kind = core::SessionKind::desktop;
    QString name;
    QString platform;
    core::Timestamp createdAt;

    // "phone" and "web" by name, any other kind text is a desktop.
    static LinkRequestInfo fromJson(const core::Json& body);
};

// The wire's kind texts: "phone" -> phone, "web" -> web, anything else -> desktop.
core::SessionKind sessionKindOfText(const QString& text);

}  // namespace orbelin::auth
