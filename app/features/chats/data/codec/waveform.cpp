// The wire form of a voice message's bars; kept apart so the fuzz target builds it alone.
#include "features/chats/data/records/media.h"

#include <QtCore/QByteArray>

namespace orbelin::chats {

using core::Json;

namespace {

std::optional<Waveform> waveformFromBase64(const QByteArray& ascii) {
    const auto decoded =
        QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    // Decoding stops at the first invalid character, and the byte count must match the waveform
    // exactly. Shorter or longer data gives none; it is neither padded nor cut.
    if (!decoded || decoded.decoded.size() != static_cast<qsizetype>(Waveform().size())) {
        return std::nullopt;
    }
    Waveform out;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // char may be signed, so the cast brings a byte read as -1 back to 255.
        out[i] = static_cast<std::uint8_t>(decoded.decoded[static_cast<qsizetype>(i)]);
    }
    return out;
}

}  // namespace

std::optional<Waveform> decodeWaveform(QStringView base64) {
    return waveformFromBase64(base64.toLatin1());
}

std::optional<Waveform> decodeWaveform(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    const auto& text = value.get_ref<const std::string&>();
    // Wraps the string's bytes without copying them, which works because value outlives the call.
    return waveformFromBase64(
        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
}

std::string encodeWaveform(const Waveform& waveform) {
    // The bars go out as raw bytes in array order, the order the decoder reads them in.
    const QByteArray raw(reinterpret_cast<const char*>(waveform.data()),
                         static_cast<qsizetype>(waveform.size()));
    const QByteArray text = raw.toBase64();
    return std::string(text.constData(), static_cast<std::size_t>(text.size()));
}

}  // namespace orbelin::chats
