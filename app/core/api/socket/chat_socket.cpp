/*
 * Wraps a connected QWebSocket and turns its text messages into decoded JSON frames for a single
 * sink. onText checks and decodes each message, then either calls the sink or counts the drop. The
 * end of the connection goes through onDisconnected, which records the close code before settling
 * the signal that isOpen and ChatConnection rely on.
 */
#include "core/api/socket/chat_socket.h"

#include "core/base/log.h"

#include <QtWebSockets/QWebSocket>

namespace orbelin::core {

QString frameDropName(FrameDrop drop) {
    switch (drop) {
        case FrameDrop::notText:
            return QStringLiteral("BinaryMessage");
        case FrameDrop::tooLarge:
            return QStringLiteral("FrameTooLarge");
        case FrameDrop::malformed:
            return QStringLiteral("JsonSyntaxError");
        case FrameDrop::notObject:
            return QStringLiteral("FrameNotObject");
        case FrameDrop::noType:
            return QStringLiteral("FrameWithoutType");
    }
    return QStringLiteral("FrameDrop");
}

ChatSocket::ChatSocket(std::unique_ptr<QWebSocket> socket, QObject* parent)
    : QObject(parent), socket_(std::move(socket)) {
    connect(socket_.get(), &QWebSocket::textMessageReceived, this, &ChatSocket::onText);
    connect(socket_.get(), &QWebSocket::binaryMessageReceived, this,
            [this] { dropped(FrameDrop::notText); });
    connect(socket_.get(), &QWebSocket::disconnected, this, &ChatSocket::onDisconnected);
    if (socket_->state() != QAbstractSocket::ConnectedState) {
        // Closed between the handshake and this wrapper.
        QMetaObject::invokeMethod(this, &ChatSocket::onDisconnected, Qt::QueuedConnection);
    }
}

ChatSocket::~ChatSocket() {
    // Disconnected first, so that the abort below cannot call back into this half-destroyed
    // object.
    socket_->disconnect(this);
    if (socket_->state() != QAbstractSocket::UnconnectedState) {
        socket_->abort();
    }
    // The socket may be inside one of its own signals: let it go from the event loop.
    socket_.release()->deleteLater();
}

ChatSocket::Decoded ChatSocket::decodeFrame(const QByteArray& utf8) {
    if (utf8.size() > kMaxFrameBytes) {
        return {std::nullopt, FrameDrop::tooLarge};
    }
    std::optional<Json> value = json::tryParse(utf8);
    if (!value) {
        return {std::nullopt, FrameDrop::malformed};
    }
    if (!value->is_object()) {
        return {std::nullopt, FrameDrop::notObject};
    }
    const auto type = value->find("type");
    if (type == value->end() || !type->is_string()) {
        return {std::nullopt, FrameDrop::noType};
    }
    return {std::move(value), std::nullopt};
}

ChatSocket::Decoded ChatSocket::decodeText(const QString& text) {
    // UTF-8 never needs fewer bytes than UTF-16 has units, so this rejects nothing decodeFrame
    // would accept. The byte check is still needed: 600,000 letters "é" pass here but make
    // 1,200,000 bytes, over the limit of 1,048,576.
    if (text.size() > kMaxFrameBytes) {
        return {std::nullopt, FrameDrop::tooLarge};
    }
    return decodeFrame(text.toUtf8());
}

void ChatSocket::setFrameSink(FrameSink sink) {
    // An empty function becomes a null pointer, so onText needs to test only the pointer before
    // calling.
    frameSink_ = sink ? std::make_shared<const FrameSink>(std::move(sink)) : nullptr;
}

void ChatSocket::send(const Json& frame) {
    if (!isOpen()) {
        return;
    }
    socket_->sendTextMessage(QString::fromStdString(json::dump(frame)));
}

void ChatSocket::close() {
    // This only begins the closing. isOpen() stays true until onDisconnected has run, and the
    // signal is settled there, not here.
    if (isOpen() && socket_->state() != QAbstractSocket::UnconnectedState) {
        socket_->close(QWebSocketProtocol::CloseCodeNormal);
    }
}

void ChatSocket::onText(const QString& text) {
    if (!isOpen()) {
        return;
    }
    Decoded decoded = decodeText(text);
    if (!decoded.frame) {
        // decodeText sets drop whenever frame is empty, which makes this dereference valid.
        dropped(*decoded.drop);
        return;
    }
    if (const std::shared_ptr<const FrameSink> sink = frameSink_) {
        (*sink)(std::move(*decoded.frame));
    }
}

void ChatSocket::onDisconnected() {
    // The queued call from the constructor and the socket's own signal can both arrive; only the
    // first one counts.
    if (closed_.isSet()) {
        return;
    }
    // Held as an int: application codes (4000-4999) lie outside the enumeration's range.
    const int code = static_cast<int>(socket_->closeCode());
    // Qt reports 1005 ("no status received") and 1006 (abnormal) for a close without a code.
    if (code != QWebSocketProtocol::CloseCodeMissingStatusCode &&
        code != QWebSocketProtocol::CloseCodeAbnormalDisconnection) {
        // Set before the signal settles, because authenticate reads closeCode() as soon as it
        // resumes. For 1005 and 1006 it stays empty, and connectLoop applies its normal back-off.
        closeCode_ = code;
    }
    // Settling resumes the connection's coroutine, which may let go of this socket: nothing
    // of this object is touched after it.
    OneShot<> settle = closed_;
    Q_EMIT closed();
    settle.setValue();
}

void ChatSocket::dropped(FrameDrop drop) {
    // Counts every drop, while the log gets one entry per reason: five malformed messages and one
    // binary message give a count of 6 and two entries.
    ++dropped_;
    if (!loggedDrops_.contains(static_cast<int>(drop))) {
        loggedDrops_.insert(static_cast<int>(drop));
        logFailure(lcChats, QStringLiteral("chat frame dropped"), frameDropName(drop));
    }
}

}  // namespace orbelin::core
