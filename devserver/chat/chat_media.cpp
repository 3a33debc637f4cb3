// Media objects: created slots, finished uploads and their signed download links.
#include "devserver/chat/chat_state.h"

#include "devserver/state/server_clock.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QRandomGenerator>
#include <QtCore/QUrl>

namespace orbelin::devserver {

ChatMediaRecord& ChatState::createMedia(qint64 ownerId, Json meta) {
    ChatMediaRecord record;
    record.id = QStringLiteral("md%1").arg(nextMediaId_++);
    record.ownerId = ownerId;
    record.meta = std::move(meta);
    record.uploadToken = QStringLiteral("up%1x%2").arg(nextMediaId_).arg(clock_.nowMs());
    const QString id = record.id;
    return media_.emplace(id, std::move(record)).first->second;
}

ChatMediaRecord* ChatState::media(const QString& id) {
    const auto it = media_.find(id);
    return it == media_.end() ? nullptr : &it->second;
}

ChatMediaRecord* ChatState::mediaByToken(const QString& uploadToken) {
    for (auto& [id, record] : media_) {
        if (record.uploadToken == uploadToken) {
            return &record;
        }
    }
    return nullptr;
}

ChatMediaRecord& ChatState::storeMedia(qint64 ownerId, Json meta, QByteArray bytes) {
    if (!meta.contains("size")) {
        meta["size"] = static_cast<qint64>(bytes.size());
    }
    ChatMediaRecord& record = createMedia(ownerId, std::move(meta));
    record.receivedBytes = bytes.size();
    record.bytes = std::move(bytes);
    record.completed = true;
    return record;
}

namespace {

QString linkSignature(const QByteArray& key, const QString& mediaId, const QString& expires) {
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash((mediaId + QLatin1Char('|') + expires).toUtf8(), key,
                                         QCryptographicHash::Sha256)
            .toHex());
}

}  // namespace

QByteArray ChatState::randomLinkKey() {
    QByteArray key(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(key.data()), 8);
    return key;
}

bool ChatState::isValidMediaLink(const QString& mediaId, const QString& expires,
                                 const QString& signature) const {
    bool ok = false;
    const qint64 until = expires.toLongLong(&ok);
    return ok && clock_.nowMs() < until &&
           signature == linkSignature(mediaLinkKey_, mediaId, expires);
}

Json ChatState::mediaItemJson(const QString& mediaId, const QString& baseUrl) const {
    const auto it = media_.find(mediaId);
    if (it == media_.end()) {
        return nullptr;
    }
    const ChatMediaRecord& record = it->second;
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
    for (const char* key : {"width", "height", "durationMs", "name", "waveform", "variant"}) {
        if (record.meta.contains(key)) {
            out[key] = record.meta[key];
        }
    }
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
