// Media objects: created slots, finished uploads and their signed download links.
#include "devserver/chat/chat_state.h"

#include "devserver/chat/chat_rows.h"
#include "devserver/state/server_clock.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QRandomGenerator>
#include <QtCore/QUrl>

namespace orbelin::devserver {

namespace {

// fillRange counts 32-bit words, so 8 of them fill exactly the 32 bytes allocated. The system
// generator is used because the results serve as upload tokens and as the signing key, which must
// not be predictable.
QByteArray random256Bits() {
    QByteArray bytes(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 8);
    return bytes;
}

// The slot's address is its only permission: random, not a counter and a time.
QString randomUploadToken() {
    // The URL alphabet without padding turns 32 bytes into 43 characters that need no escaping in
    // an address.
    return QString::fromLatin1(
        random256Bits().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString tokenHash(const QString& token) {
    return QString::fromLatin1(
        QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

}  // namespace

// Registers a new slot in three places: the token index, the stored rows and the media_ map. The
// row is saved before the record is moved into the map, since a moved-from record no longer holds
// its values, and the id is copied first to serve as the key.
ChatMediaRecord& ChatState::createMedia(qint64 ownerId, Json meta) {
    ChatMediaRecord record;
    record.id = QStringLiteral("md%1").arg(nextMediaId_++);
    record.ownerId = ownerId;
    record.meta = std::move(meta);
    record.uploadToken = randomUploadToken();
    record.uploadTokenHash = tokenHash(record.uploadToken);
    mediaByTokenHash_.insert(record.uploadTokenHash, record.id);
    rows_->saveMedia(record);
    const QString id = record.id;
    return media_.emplace(id, std::move(record)).first->second;
}

ChatMediaRecord* ChatState::media(const QString& id) {
    const auto it = media_.find(id);
    return it == media_.end() ? nullptr : &it->second;
}

ChatMediaRecord* ChatState::mediaByToken(const QString& uploadToken) {
    // The index is keyed by hash, so the presented token is hashed the same way before the lookup.
    // An unknown token gives null.
    const auto it = mediaByTokenHash_.find(tokenHash(uploadToken));
    return it == mediaByTokenHash_.end() ? nullptr : media(*it);
}

void ChatState::putMediaBytes(ChatMediaRecord& media, const QByteArray& bytes) {
    // Set before saveMedia so that the stored row has the new size. The bytes themselves go to the
    // rows and are not kept in the record.
    media.receivedBytes = bytes.size();
    rows_->saveMediaBytes(media.id, bytes);
    rows_->saveMedia(media);
}

QByteArray ChatState::mediaBytes(const QString& mediaId) const {
    return rows_->mediaBytes(mediaId);
}

ChatMediaRecord& ChatState::storeMedia(qint64 ownerId, Json meta, QByteArray bytes) {
    // A size given by the caller is kept, even if it differs from the length of the bytes.
    if (!meta.contains("size")) {
        meta["size"] = static_cast<qint64>(bytes.size());
    }
    ChatMediaRecord& record = createMedia(ownerId, std::move(meta));
    // Must come before putMediaBytes, which saves the record again; set later, the flag would be
    // missing from the stored row.
    record.completed = true;
    putMediaBytes(record, bytes);
    return record;
}

namespace {

// The keyed hash covers both id and expiry, joined as in "md7|65000", so a signature fits neither
// another file nor a later time.
QString linkSignature(const QByteArray& key, const QString& mediaId, const QString& expires) {
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash((mediaId + QLatin1Char('|') + expires).toUtf8(), key,
                                         QCryptographicHash::Sha256)
            .toHex());
}

}  // namespace

QByteArray ChatState::randomLinkKey() {
    return random256Bits();
}

bool ChatState::isValidMediaLink(const QString& mediaId, const QString& expires,
                                 const QString& signature) const {
    bool ok = false;
    const qint64 until = expires.toLongLong(&ok);
    // A link stops working at the exact millisecond of its expiry. The signature is computed over
    // the expiry text as received, not the parsed number, so "065000" does not match a link made
    // for "65000".
    return ok && clock_.nowMs() < until &&
           signature == linkSignature(mediaLinkKey_, mediaId, expires);
}

Json ChatState::mediaItemJson(const QString& mediaId, const QString& baseUrl) const {
    const auto it = media_.find(mediaId);
    if (it == media_.end()) {
        return nullptr;
    }
    const ChatMediaRecord& record = it->second;
    // One expiry serves the link, its signature and expiresAt: at 5000 with a lifetime of 60000,
    // all use 65000.
    const qint64 until = clock_.nowMs() + mediaLinkLifetimeMs_;
    const QString expires = QString::number(until);
    const QString url = baseUrl + QStringLiteral("/media-files/") +
                        QString::fromLatin1(QUrl::toPercentEncoding(record.id)) +
                        QStringLiteral("?expires=") + expires + QStringLiteral("&sig=") +
                        linkSignature(mediaLinkKey_, record.id, expires);
    Json out{{"id", toStd(record.id)},
             {"kind", record.meta.value("kind", "FILE")},
             {"url", toStd(url)},
             {"size", record.meta.value("size", qint64(0))},
             {"mime", record.meta.value("mime", "application/octet-stream")},
             {"expiresAt", toStd(ServerClock::isoOf(until))}};
    // Copied only when the metadata has them, so a missing key means unknown rather than zero.
    for (const char* key : {"width", "height", "durationMs", "name", "waveform", "variant"}) {
        if (record.meta.contains(key)) {
            out[key] = record.meta[key];
        }
    }
    // The thumbnail is a media id of its own and needs its own signature, but it shares the
    // expiry, so both links lapse together.
    if (const auto thumb = record.meta.find("thumbId"); thumb != record.meta.end()) {
        const QString thumbId = toQString(*thumb);
        out["thumbUrl"] = toStd(baseUrl + QStringLiteral("/media-files/") +
                                QString::fromLatin1(QUrl::toPercentEncoding(thumbId)) +
                                QStringLiteral("?expires=") + expires + QStringLiteral("&sig=") +
                                linkSignature(mediaLinkKey_, thumbId, expires));
    }
    return out;
}

}  // namespace orbelin::devserver
