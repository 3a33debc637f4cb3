#pragma once

#include "core/base/async/one_shot.h"
#include "core/base/json.h"

#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace orbelin::core {

enum class ChatConnectionState { offline, connecting, online };

// Why an incoming message was dropped before it became a frame.
enum class FrameDrop { notText, tooLarge, malformed, notObject, noType };
QString frameDropName(FrameDrop drop);

// One open WebSocket to the chat backend. Every incoming text message is decoded by
// decodeFrame; what is not a frame is dropped and logged once per reason for this socket,
// never with its content, and the connection stays up.
class ChatSocket : public QObject {
    Q_OBJECT
public:
    // No frame of the protocol comes near this size. The WebSocket refuses a message past it
    // before assembling it (closing with 1009, see connectChatSocket); decodeFrame drops
    // anything bigger that reaches it some other way, unread.
    static constexpr qsizetype kMaxFrameBytes = 1024 * 1024;

    // Takes a socket that has reported it is connected.
    explicit ChatSocket(std::unique_ptr<QWebSocket> socket, QObject* parent = nullptr);
    ~ChatSocket() override;

    // The frame of one message: a JSON object with a text "type", or the reason it is none.
    struct Decoded {
        std::optional<Json> frame;
        std::optional<FrameDrop> drop;
    };
    static Decoded decodeFrame(const QByteArray& utf8);
    // The same for a text message as the WebSocket gives it: the size is checked in UTF-16
    // units first, so a huge text is not converted only to be dropped.
    static Decoded decodeText(const QString& text);

    // Where decoded frames go (the connection's router), each handed over by value so the
    // frame is never copied on its way to the engine. Empty: frames are decoded and dropped.
    using FrameSink = std::function<void(Json frame)>;
    void setFrameSink(FrameSink sink);

    // One text message with the compact JSON of the object. Ignored once closed.
    void send(const Json& frame);
    // Closes with 1000 (the app closes normally).
    void close();
    bool isOpen() const { return !closed_.isSet(); }
    // The peer's close code once closed; none while open or when the peer gave none.
    std::optional<int> closeCode() const { return closeCode_; }
    // Set once the connection has ended, for whatever reason.
    OneShot<> closedSignal() const { return closed_; }
    int droppedCount() const { return dropped_; }

Q_SIGNALS:
    void closed();

private:
    void onText(const QString& text);
    void onDisconnected();
    void dropped(FrameDrop drop);

    std::unique_ptr<QWebSocket> socket_;
    OneShot<> closed_;
    std::optional<int> closeCode_;
    // Shared so a sink replaced while it runs lives until it returns.
    std::shared_ptr<const FrameSink> frameSink_;
    QSet<int> loggedDrops_;
    int dropped_ = 0;
};

}  // namespace orbelin::core
