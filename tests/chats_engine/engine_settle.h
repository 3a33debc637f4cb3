#pragma once

#include "core/api/api_client.h"
#include "features/chats/data/store/async_chat_store.h"
#include "features/chats/engine/chat_engine.h"
#include "support/async_test.h"
#include "support/dev_server_fixture.h"

#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEvent>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtTest/QtTest>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

namespace orbelin::test {

// One engine and the API client it calls.
struct SettlingEngine {
    chats::ChatEngine* engine = nullptr;
    const core::ApiClient* api = nullptr;
};

namespace detail {

inline chats::ChatStorePtr openedStore(const core::SharedFuture<chats::ChatStorePtr>& store) {
    try {
        return store.result();
    } catch (...) {
        return nullptr;  // the open failed: nothing runs on it
    }
}

// Work under way that takes real time, in words: store calls, API calls on their way (beyond
// those the server holds unanswered on purpose), answers the server still owes (empty when
// there is none).
inline QStringList realWork(DevServerFixture& dev, const std::vector<SettlingEngine>& engines) {
    QStringList busy;
    int calls = 0;
    for (const SettlingEngine& e : engines) {
        if (!e.engine) {
            continue;
        }
        const auto& store = e.engine->storeFuture();
        if (!store.isDone()) {
            busy << QStringLiteral("store opening");
        } else if (const chats::ChatStorePtr open = openedStore(store); open && !open->idle()) {
            busy << QStringLiteral("store calls");
        }
        calls += e.api ? e.api->inFlightCount() : 0;
    }
    const auto [waiting, held] = dev.onServer([](devserver::DevServer& s) {
        return std::make_pair(s.requests().waitingCount(), s.requests().heldOpenCount());
    });
    if (calls > held) {
        busy << QStringLiteral("API calls");
    }
    if (waiting > 0) {
        busy << QStringLiteral("server answers");
    }
    return busy;
}

// The same with the engines' chains.
inline QStringList busyParts(DevServerFixture& dev, const std::vector<SettlingEngine>& engines) {
    QStringList busy = realWork(dev, engines);
    for (const SettlingEngine& e : engines) {
        if (e.engine && !e.engine->chain().isIdle()) {
            busy << QStringLiteral("chain");
        }
    }
    return busy;
}

// Moves whenever a job starts on a chain or the server reads a frame or a request.
inline std::tuple<std::uint64_t, qsizetype, int> activity(
    DevServerFixture& dev, const std::vector<SettlingEngine>& engines) {
    std::uint64_t started = 0;
    for (const SettlingEngine& e : engines) {
        started += e.engine ? e.engine->chain().startedCount() : 0;
    }
    return dev.onServer([started](devserver::DevServer& s) {
        return std::make_tuple(started, s.chats().receivedFrames().size(),
                               s.requests().answeredCount() + s.requests().waitingCount());
    });
}

// A ping over every open chat socket, waited for: each side has then read the frames the
// other sent before it.
inline bool roundTrip(DevServerFixture& dev, int timeoutMs) {
    dev.onServer([](devserver::DevServer& s) { s.chats().pingSockets(); });
    return pumpUntil(
        [&dev] {
            return dev.onServer(
                       [](devserver::DevServer& s) { return s.chats().awaitedPongCount(); }) == 0;
        },
        timeoutMs);
}

inline int left(const QDeadlineTimer& deadline) {
    return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0));
}

// A failure of the running test; a warning where none runs (a benchmark).
inline bool notSettled(const QString& why) {
    const QByteArray message = QByteArrayLiteral("never settled: ") + why.toUtf8();
    if (QTest::currentTestFunction()) {
        QTest::qFail(message.constData(), __FILE__, __LINE__);
    } else {
        qWarning("%s", message.constData());
    }
    return false;
}

inline bool opening(const std::vector<SettlingEngine>& engines) {
    return std::any_of(engines.begin(), engines.end(), [](const SettlingEngine& e) {
        return e.engine && e.engine->connectionState() == core::ChatConnectionState::connecting;
    });
}

}  // namespace detail

// Waits until the engines have done all they can without virtual time moving: their chains
// and stores idle, none of their API calls on its way, every request the server read
// answered, and then a ping over every chat socket that comes back with nothing new read on
// either side (so frames both ways have arrived and been applied). A test asserts that
// something did NOT happen only after this. Fails the test, naming what stayed busy, when
// that point is not reached within the ceiling.
inline bool settleEngines(DevServerFixture& dev, const std::vector<SettlingEngine>& engines,
                          int timeoutMs = 60000) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (!pumpUntil([&] { return detail::busyParts(dev, engines).isEmpty(); },
                       detail::left(deadline))) {
            return detail::notSettled(detail::busyParts(dev, engines).join(QStringLiteral(", ")));
        }
        const auto before = detail::activity(dev, engines);
        if (!detail::roundTrip(dev, detail::left(deadline))) {
            return detail::notSettled(QStringLiteral("a chat socket's ping did not come back"));
        }
        QCoreApplication::processEvents();
        // What went with deleteLater() goes now (a closed dialog, a dropped socket).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (detail::busyParts(dev, engines).isEmpty() && detail::activity(dev, engines) == before) {
            return true;
        }
    }
}

// Waits for `condition` while virtual time moves on in `step`s, each only once no engine is
// opening a socket and no real work is under way (store, API calls, server answers, frames
// in transit): back-offs and retries pass, while work that takes real time (a handshake, an
// answer) never has its virtual limit moved under it, however slow the machine is. (Chains
// may wait on virtual time, so they are not waited for.)
inline bool runVirtualTimeUntil(DevServerFixture& dev, const std::vector<SettlingEngine>& engines,
                                const std::function<void()>& step,
                                const std::function<bool()>& condition, int timeoutMs = 60000) {
    const QDeadlineTimer deadline(timeoutMs);
    const auto quiet = [&] {
        return !detail::opening(engines) && detail::realWork(dev, engines).isEmpty();
    };
    while (!condition()) {
        if (deadline.hasExpired() ||
            !pumpUntil([&] { return condition() || quiet(); }, detail::left(deadline))) {
            return condition();
        }
        if (condition()) {
            return true;
        }
        if (!detail::roundTrip(dev, detail::left(deadline))) {
            return condition();
        }
        QCoreApplication::processEvents();
        if (!condition() && quiet()) {
            step();
        }
    }
    return true;
}

}  // namespace orbelin::test
