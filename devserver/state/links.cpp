/*
 * Holds device-link codes in a hash keyed by the code. start() adds a pending record, and lookups
 * go through find(), which applies the expiry at that moment, so no timer is needed. The returned
 * pointers lead into the hash: changes made through them are kept, but a later start() or forget()
 * can invalidate them.
 */
#include "devserver/state/links.h"

#include "devserver/state/server_clock.h"
#include "devserver/state/tokens.h"

#include <QtCore/QByteArray>
#include <QtCore/QRandomGenerator>
#include <QtCore/QUuid>

namespace orbelin::devserver {

namespace {

// 32 random bytes, base64url without padding: 43 characters.
QString randomSecret() {
    // fillRange() counts 32-bit words, so 32 / 4 = 8 words fill the whole uninitialized buffer;
    // the size must stay a multiple of 4.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()),
                                          bytes.size() / 4);
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace

LinkRecord LinkStore::start(const DeviceInfo& device, QString* pollSecret) {
    LinkRecord link;
    link.code = QUuid::createUuid().toString(QUuid::WithoutBraces) + u'.' + randomSecret();
    const QString secret = randomSecret();
    link.pollSecretHash = tokenHash(secret);
    link.device = device;
    link.createdAt = clock_.nowIso();
    link.expiresAtMs = clock_.nowMs() + lifetimeMs;
    links_.insert(link.code, link);
    order_.append(link.code);
    if (pollSecret) {
        *pollSecret = secret;
    }
    return link;
}

// Only a pending link expires; an approved one keeps its status past the deadline. A link started
// at 1000 ms is expired from 121000 ms on, that instant included.
void LinkStore::expireIfDue(LinkRecord& link) {
    if (link.status == LinkStatus::pending && clock_.nowMs() >= link.expiresAtMs) {
        link.status = LinkStatus::expired;
    }
}

LinkRecord* LinkStore::find(const QString& code) {
    const auto it = links_.find(code);
    if (it == links_.end()) {
        return nullptr;
    }
    expireIfDue(*it);
    return &*it;
}

LinkRecord* LinkStore::findForPoll(const QString& code, const QString& pollSecret) {
    LinkRecord* link = find(code);
    if (!link || link->pollSecretHash != tokenHash(pollSecret)) {
        return nullptr;
    }
    return link;
}

LinkRecord* LinkStore::findPending(const QString& code) {
    LinkRecord* link = find(code);
    return link && link->status == LinkStatus::pending ? link : nullptr;
}

void LinkStore::forget(const QString& code) {
    links_.remove(code);
}

}  // namespace orbelin::devserver
