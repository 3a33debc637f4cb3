/*
 * Builds media for seeded chats: uncompressed BMP pictures computed in memory, filler bytes for
 * other kinds, and the message that refers to them. seedMediaMessage stores each attachment first,
 * collects the resulting ids, and only then sends one frame naming them all. It works on ChatState
 * alone and makes no hub push itself.
 */
#include "devserver/chat/media_seed.h"

#include "devserver/chat/server_client_ids.h"

#include <QtCore/QtEndian>

#include <atomic>

namespace orbelin::devserver {

namespace {

void putLe32(QByteArray& out, qsizetype at, quint32 value) {
    qToLittleEndian<quint32>(value, out.data() + at);
}

void putLe16(QByteArray& out, qsizetype at, quint16 value) {
    qToLittleEndian<quint16>(value, out.data() + at);
}

}  // namespace

QByteArray seedPictureBytes(int width, int height, quint32 rgb) {
    width = std::max(1, width);
    height = std::max(1, height);
    // Rows in a BMP are padded to a multiple of four bytes. A width of 5 needs 15 bytes and gets
    // (15 + 3) & ~3 = 16.
    const int rowBytes = (width * 3 + 3) & ~3;
    const int pixelBytes = rowBytes * height;
    // The 54 bytes are the 14-byte file header plus the 40-byte info header. Zero filling also
    // covers the header fields not set below and the row padding.
    QByteArray out(54 + pixelBytes, '\0');
    out[0] = 'B';
    out[1] = 'M';
    putLe32(out, 2, static_cast<quint32>(out.size()));
    putLe32(out, 10, 54);
    putLe32(out, 14, 40);
    putLe32(out, 18, static_cast<quint32>(width));
    // A positive height means the rows are stored bottom-up, so y = 0 below is the bottom row of
    // the picture.
    putLe32(out, 22, static_cast<quint32>(height));
    putLe16(out, 26, 1);
    putLe16(out, 28, 24);
    putLe32(out, 34, static_cast<quint32>(pixelBytes));
    const int r = (rgb >> 16) & 0xff;
    const int g = (rgb >> 8) & 0xff;
    const int b = rgb & 0xff;
    for (int y = 0; y < height; ++y) {
        char* row = out.data() + 54 + static_cast<qsizetype>(y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            // A diagonal ramp from the colour toward white, so crops are visible.
            const int shade = (x + y) * 160 / (width + height);
            // BMP stores each pixel as blue, green, red.
            row[x * 3] = static_cast<char>(b + (255 - b) * shade / 255);
            row[x * 3 + 1] = static_cast<char>(g + (255 - g) * shade / 255);
            row[x * 3 + 2] = static_cast<char>(r + (255 - r) * shade / 255);
        }
    }
    return out;
}

const ChatMessageRecord& seedMediaMessage(ChatState& chats, qint64 userId, qint64 roomId,
                                          const std::vector<SeedAttachment>& attachments,
                                          std::optional<QString> text) {
    // Shared by all calls in the process, so the number in the client id differs for each seeded
    // message.
    static std::atomic<int> nextClientId{0};
    Json refs = Json::array();
    for (const SeedAttachment& a : attachments) {
        const std::string kind = a.kind;
        Json meta{{"kind", kind}};
        QByteArray bytes;
        if (kind == "IMAGE") {
            meta["mime"] = "image/bmp";
            bytes = seedPictureBytes(a.width, a.height, a.rgb);
        } else if (kind == "VIDEO") {
            meta["mime"] = "video/mp4";
            // fileSize sets the length of a video too, not just of a FILE. The content is filler
            // that no player can decode.
            bytes = QByteArray(a.fileSize, '\x11');
        } else {
            meta["mime"] = "application/octet-stream";
            bytes = QByteArray(a.fileSize, '\x22');
        }
        if (kind != "FILE") {
            meta["width"] = a.width;
            meta["height"] = a.height;
        }
        if (a.durationMs) {
            meta["durationMs"] = *a.durationMs;
        }
        if (a.name) {
            meta["name"] = toStd(*a.name);
        }
        const ChatMediaRecord& item = chats.storeMedia(userId, std::move(meta), std::move(bytes));
        // The id is copied out before the thumbnail is stored, so nothing here reads item after
        // the second storeMedia call.
        Json ref{{"id", toStd(item.id)}};
        if (a.thumbnail && kind != "FILE") {
            const ChatMediaRecord& thumb = chats.storeMedia(
                userId, Json{{"kind", "IMAGE"}, {"mime", "image/bmp"}},
                seedPictureBytes(std::max(1, a.width / 4), std::max(1, a.height / 4), a.rgb));
            ref["thumbId"] = toStd(thumb.id);
        }
        refs.push_back(std::move(ref));
    }
    Json frame{{"type", "send"},
               {"clientId", serverClientId("seed-media", ++nextClientId)},
               {"roomId", roomId},
               {"media", std::move(refs)}};
    if (text) {
        frame["text"] = toStd(*text);
    }
    return *chats.send(userId, frame).message;
}

}  // namespace orbelin::devserver
