#pragma once

#include "devserver/http/fault.h"
#include "engine_world.h"

#include <QtCore/QElapsedTimer>

#include <algorithm>
#include <random>

namespace orbelin::test {

// What an exchange under injected faults ended with.
struct ExchangeOutcome {
    int messages = 0;
    int socketDrops = 0;
    int restFaults = 0;
    qint64 elapsedMs = 0;
    bool converged = false;
    QString mismatch;  // empty when both stores equal the server's history
};

// The store's main timeline as (id, seq, text) against the server's.
inline QString compareWithServer(EngineUser& user, devserver::ChatState& state, qint64 roomId) {
    const auto stored = user.messages(roomId);
    const devserver::ChatRoomRecord& room = *state.room(roomId);
    if (stored.size() != room.main.size()) {
        return QStringLiteral("user %1 holds %2 of %3 messages")
            .arg(user.userId)
            .arg(stored.size())
            .arg(room.main.size());
    }
    for (size_t i = 0; i < stored.size(); ++i) {
        const devserver::ChatMessageRecord& m = room.messages[room.main[i]];
        const chats::ChatMessage& s = stored[i];
        if (s.id != m.id || s.seq != m.seq || s.text != m.text || s.deleted != m.deleted ||
            s.status != chats::MessageStatus::sent) {
            return QStringLiteral("user %1 differs at seq %2").arg(user.userId).arg(m.seq);
        }
    }
    return {};
}

// Two users exchange `count` messages in one room while the server drops sockets, answers
// REST calls with 5xx and 429 and answers slowly, at random (fixed seed). Then the faults
// stop, both reconnect once more, and both stores are compared with the server.
inline ExchangeOutcome runExchange(int count, unsigned seed, int timeoutMs) {
    ExchangeOutcome out;
    QElapsedTimer timer;
    timer.start();
    EngineWorld world;
    EngineUser ann(world, QStringLiteral("ann@example.com"), QStringLiteral("Ann"));
    EngineUser bob(world, QStringLiteral("bob@example.com"), QStringLiteral("Bob"));
    const qint64 room = world.chats().openDirect(ann.userId, bob.userId);
    if (!ann.connect() || !bob.connect()) {
        out.mismatch = QStringLiteral("no first connection");
        return out;
    }
    std::mt19937 random(seed);
    auto chance = [&](int percent) {
        return int(random() % 100) < percent;
    };
    const QString messages = QStringLiteral("/v1/chats/%1/messages").arg(room);
    auto restFault = [&] {
        devserver::Fault fault;
        fault.method = QStringLiteral("GET");
        fault.path = random() % 2 ? messages : QStringLiteral("/v1/chats");
        fault.times = 1;
        switch (random() % 3) {
            case 0:
                fault.status = 500 + int(random() % 4);
                fault.body = "{}";
                break;
            case 1:
                fault.status = 429;
                fault.body = "{\"code\":\"RATE_LIMITED\"}";
                fault.retryAfter = "1";
                break;
            default:
                fault.delayMs = 50 + int(random() % 150);
                break;
        }
        world.server().faults().add(fault);
        ++out.restFaults;
    };
    for (int i = 0; i < count; ++i) {
        EngineUser& from = i % 2 ? bob : ann;
        world.chats().post(from.userId, room, QStringLiteral("message %1").arg(i));
        if (chance(2)) {
            EngineUser& victim = random() % 2 ? bob : ann;
            world.chats().closeSockets(victim.userId, chance(30) ? 4401 : 1001);
            ++out.socketDrops;
        }
        if (chance(3)) {
            restFault();
        }
        if (i % 10 == 0) {
            QCoreApplication::processEvents();
            world.advance(std::chrono::milliseconds(20));
        }
    }
    // Let everything settle: back-offs run on the virtual clock, which moves only while no
    // handshake or answer is under way, so the 10 s open and ready limits are never what
    // fails.
    auto settled = [&] {
        return ann.online() && bob.online() && ann.e().chain().isIdle() && bob.e().chain().isIdle();
    };
    QElapsedTimer wait;
    wait.start();
    const auto left = [&] {
        return static_cast<int>(std::max<qint64>(timeoutMs - wait.elapsed(), 0));
    };
    world.runUntil(settled, left());
    world.server().faults().clear();
    // One clean reconnect each: anything a failed sync left behind comes in now.
    for (EngineUser* user : {&ann, &bob}) {
        user->e().pause();
        pumpUntil(
            [&] { return user->e().connectionState() == core::ChatConnectionState::offline; });
        user->e().resume();
    }
    world.runUntil(settled, left());
    ann.settle();
    bob.settle();
    out.converged = settled();
    out.messages = count;
    out.mismatch = compareWithServer(ann, world.chats().state(), room);
    if (out.mismatch.isEmpty()) {
        out.mismatch = compareWithServer(bob, world.chats().state(), room);
    }
    out.elapsedMs = timer.elapsed();
    return out;
}

}  // namespace orbelin::test
