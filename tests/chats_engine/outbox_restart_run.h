#pragma once

#include "sending_world.h"

#include <random>
#include <set>

namespace orbelin::test {

// What one restart run ended with.
struct OutboxRestartRun {
    int onServer = 0;         // messages the server stored
    int uniqueClientIds = 0;  // distinct client ids among them
    int uniqueTexts = 0;
    int restarts = 0;
    bool allConfirmed = false;  // no local row left unsent
};

// `messages` queued texts are sent while the engine is destroyed without its shutdown at
// random points (up to `maxRestarts` times) and made again on the same store.
inline OutboxRestartRun runOutboxRestart(int messages, quint32 seed, int maxRestarts = 25) {
    using namespace std::chrono_literals;
    SendingWorld w;
    const std::vector<chats::ChatMessage> queued =
        w.queuedTexts(messages, QStringLiteral("message "));
    await(w.store->insertOutgoing(queued));

    std::mt19937 random(seed);
    const auto sentCount = [&] {
        return static_cast<int>(w.serverMessages().size());
    };
    OutboxRestartRun run;
    for (int round = 0; round < 40 * maxRestarts && sentCount() < messages; ++round) {
        if (!w.online() && !w.connect()) {
            break;
        }
        const int steps = static_cast<int>(random() % 40) + 1;
        for (int i = 0; i < steps && sentCount() < messages; ++i) {
            const int before = sentCount();
            w.api.clock.advance(125ms);
            // The step's frame has reached the server, or there was none to send.
            pumpUntil([&] {
                return sentCount() > before || (w.engine->chain().isIdle() && w.store->idle() &&
                                                !w.outboxOf().inFlightClientId());
            });
            // Now and then the kill falls right between a frame and its echo.
            if (random() % 7 == 0) {
                break;
            }
        }
        if (run.restarts < maxRestarts && sentCount() < messages) {
            w.engine.reset();  // no dispose: like a crash
            QCoreApplication::processEvents();
            w.makeEngine();
            ++run.restarts;
        }
    }
    std::set<QString> clientIds;
    std::set<QString> texts;
    for (const auto& m : w.serverMessages()) {
        clientIds.insert(m.clientId);
        texts.insert(m.text.value_or(QString()));
    }
    run.onServer = sentCount();
    run.uniqueClientIds = static_cast<int>(clientIds.size());
    run.uniqueTexts = static_cast<int>(texts.size());
    if (w.online() || w.connect()) {
        run.allConfirmed = pumpUntil([&] { return w.pending().empty(); }, 30000);
    }
    return run;
}

}  // namespace orbelin::test
