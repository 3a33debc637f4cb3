// Incoming chat frames from the socket's text to the engine's chain, as ChatSocket and
// ChatConnection take them: the size check, UTF-8 conversion, JSON decoding with the frame
// checks, routing, and the queued handler (which does nothing here, so what is measured is
// the socket side alone). Goal: >= 100,000 "message" frames per second on one core.
// For comparison: decoding alone, and the handler's first step (the frame read into the
// message record the store gets).
#include "core/api/socket/chat_connection.h"
#include "core/api/socket/chat_socket.h"
#include "core/base/clock.h"
#include "core/runtime/async/serial_queue.h"
#include "features/chats/data/records/chat_message.h"
#include "qt_bench_main.h"

#include <QtCore/QCoreApplication>

#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <vector>

using namespace orbelin;
using core::Json;

namespace {

// A typical "message" frame as the dev server writes it (about 600 bytes).
QString messageFrame(int i) {
    const Json frame{
        {"id", "m" + std::to_string(100000 + i)},
        {"seq", 5000 + i},
        {"senderId", 42},
        {"clientId", "5f0c3a4e-8d1b-4c2a-9e7f-" + std::to_string(100000000000 + i)},
        {"kind", "TEXT"},
        {"text", "Hello there, see you at the station at " + std::to_string(i % 24) +
                     " o'clock. Bring the tickets!"},
        {"media", Json::array()},
        {"mentions", Json::array()},
        {"mentionAll", false},
        {"deleted", false},
        {"forwarded", false},
        {"createdAt", "2025-03-07T09:05:00.123Z"},
        {"editedAt", nullptr},
        {"reactions", Json::array({Json{{"emoji", "👍"}, {"count", 2}, {"me", false}}})},
        {"threadRootId", nullptr},
        {"thread", nullptr},
        {"type", "message"},
        {"roomId", 100000 + i % 200}};
    return QString::fromStdString(frame.dump());
}

std::vector<QString> messageFrames() {
    std::vector<QString> frames;
    for (int i = 0; i < 1000; ++i) {
        frames.push_back(messageFrame(i));
    }
    return frames;
}

// Decode and route `state`'s frames into a connection whose handler is `handle`.
void decodeAndRoute(benchmark::State& state, const std::function<bool(const Json&)>& handle) {
    core::VirtualClock clock;
    core::SerialQueue chain;
    std::int64_t handled = 0;
    core::ChatConnectionHooks hooks;
    hooks.handleFrame = [&handled, &handle](core::ChatSocketPtr, Json frame) -> QCoro::Task<void> {
        handled += handle(frame) ? 1 : 0;
        co_return;
    };
    core::ChatConnection connection(QUrl(), std::move(hooks), chain, clock);
    connection.routeFrame(nullptr, Json{{"type", "ready"}});

    const std::vector<QString> frames = messageFrames();
    std::size_t next = 0;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const QString& text = frames[next++ % frames.size()];
        core::ChatSocket::Decoded decoded = core::ChatSocket::decodeText(text);
        connection.routeFrame(nullptr, std::move(*decoded.frame));
        bytes += text.size();  // UTF-16 units; the frames are ASCII but for the emoji
    }
    if (handled != static_cast<std::int64_t>(state.iterations())) {
        state.SkipWithError("frames lost");
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes/frame"] =
        static_cast<double>(bytes) /
        static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
}

void BM_MessageFrameDecodeAndRoute(benchmark::State& state) {
    decodeAndRoute(state, [](const Json& frame) { return frame["seq"].get<std::int64_t>() > 0; });
}
BENCHMARK(BM_MessageFrameDecodeAndRoute)->UseRealTime()->MinTime(1.0);

// The same with the handler's first step: the frame read into the message record.
void BM_MessageFrameToRecord(benchmark::State& state) {
    decodeAndRoute(state, [](const Json& frame) {
        const chats::ChatMessage message =
            chats::ChatMessage::fromJson(frame, frame["roomId"].get<qint64>());
        return message.seq.value_or(0) > 0;
    });
}
BENCHMARK(BM_MessageFrameToRecord)->UseRealTime()->MinTime(1.0);

// Decoding alone, for comparison.
void BM_MessageFrameDecode(benchmark::State& state) {
    const std::vector<QString> frames = messageFrames();
    std::size_t next = 0;
    for (auto _ : state) {
        core::ChatSocket::Decoded decoded =
            core::ChatSocket::decodeText(frames[next++ % frames.size()]);
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MessageFrameDecode)->UseRealTime()->MinTime(1.0);

}  // namespace

ORBELIN_QT_BENCHMARK_MAIN()
