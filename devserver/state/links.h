#pragma once

#include "devserver/state/sessions.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace orbelin::devserver {

class ServerClock;

enum class LinkStatus { pending, approved, expired };

struct LinkRecord {
    QString code;
    QString pollSecretHash;  // SHA-256 hex; the secret itself is not kept
    DeviceInfo device;
    QString createdAt;
    qint64 expiresAtMs = 0;
    LinkStatus status = LinkStatus::pending;
    std::optional<SessionTokens> approvedSession;  // handed out once, by the next poll
};

// Device-link codes. They live in memory only: they last two minutes, and an approved
// code's tokens must never reach the state file.
class LinkStore {
public:
    explicit LinkStore(const ServerClock& clock) : clock_(clock) {}

    static constexpr qint64 lifetimeMs = 120 * 1000;

    // A new pending code: "<UUID>.<43 base64url characters>" and its poll secret.
    LinkRecord start(const DeviceInfo& device, QString* pollSecret);

    // The link of a code with its poll secret; none for an unknown code or a wrong secret.
    // A pending code past its time turns expired first.
    LinkRecord* findForPoll(const QString& code, const QString& pollSecret);
    // A pending, unexpired link; none otherwise.
    LinkRecord* findPending(const QString& code);
    LinkRecord* find(const QString& code);

    void forget(const QString& code);
    QStringList codes() const { return order_; }

private:
    void expireIfDue(LinkRecord& link);

    const ServerClock& clock_;
    QHash<QString, LinkRecord> links_;
    QStringList order_;  // in the order they were issued
};

}  // namespace orbelin::devserver
