// The HTTP client against what a hostile or broken server (or a proxy in front of it) may
// send, over real TLS on virtual time: endless, huge and trickling answers end at their size
// limit or at the deadline with a typed failure, and the process grows by at most 64 MiB.
#include "api_harness.h"

#include <QtCore/QFile>
#include <QtTest/QtTest>

#include <algorithm>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORBELIN_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ORBELIN_TEST_ASAN 1
#endif
#ifdef ORBELIN_TEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

using namespace orbelin;
using namespace orbelin::test;
using core::HttpRequest;
using core::ResponseKind;
using core::TransportFailureKind;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kGrowthLimit = 64 * kMiB;

#ifndef ORBELIN_TEST_ASAN
// A field of /proc/self/status in bytes (VmRSS, VmHWM).
qint64 statusBytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            return line.mid(prefix.size()).trimmed().split(' ').front().toLongLong() * 1024;
        }
    }
    return -1;
}
#endif

// How much more memory the process held at most while it was watched (sampled between
// events, where every thread's buffers of the exchange are counted). Under ASan the live
// heap: its quarantine keeps freed blocks resident, so the resident size there counts every
// block ever allocated rather than what is held. Elsewhere the resident high-water mark.
class MemoryWatch {
public:
    MemoryWatch() {
#ifdef ORBELIN_TEST_ASAN
        base_ = peak_ = static_cast<qint64>(__sanitizer_get_current_allocated_bytes());
#else
        QFile refs(QStringLiteral("/proc/self/clear_refs"));
        if (refs.open(QIODevice::WriteOnly)) {
            refs.write("5");  // the high-water mark falls back to what is resident now
        }
        base_ = statusBytes("VmRSS");
#endif
    }
    void sample() {
#ifdef ORBELIN_TEST_ASAN
        peak_ = std::max(peak_, static_cast<qint64>(__sanitizer_get_current_allocated_bytes()));
#endif
    }
    qint64 growth() {
        sample();
#ifdef ORBELIN_TEST_ASAN
        return peak_ - base_;
#else
        return statusBytes("VmHWM") - base_;
#endif
    }

private:
    qint64 base_ = 0;
    qint64 peak_ = 0;
};

struct Outcome {
    std::optional<core::HttpResponse> response;
    std::optional<core::TransportFailure> failure;
};

// One HTTP client of the dev server on virtual time; what a sink was given is counted, not
// kept.
struct Rig {
    explicit Rig(std::function<void(core::HttpClientOptions&)> adjust = {}) {
        core::HttpClientOptions options = devServerOptions(dev.baseUrl());
        if (adjust) {
            adjust(options);
        }
        http = std::make_unique<core::HttpClient>(options, clock);
    }

    HttpRequest request(ResponseKind kind, bool sink) {
        HttpRequest r;
        r.url = http->urlFor(QStringLiteral("/v1/limits"));
        r.responseKind = kind;
        if (sink) {
            r.bodySink = [this](const QByteArray& chunk) {
                sunk += chunk.size();
            };
        }
        return r;
    }

    std::shared_ptr<Running<core::HttpResponse>> start(HttpRequest r) {
        return startTask(http->send(std::move(r)));
    }

    static Outcome outcomeOf(const Running<core::HttpResponse>& running) {
        Outcome out;
        if (running.value) {
            out.response = *running.value;
            return out;
        }
        try {
            std::rethrow_exception(running.error);
        } catch (const core::TransportError& error) {
            out.failure = error.failure();
        }
        return out;
    }

    DevServerFixture dev;
    core::VirtualClock clock;
    std::unique_ptr<core::HttpClient> http;
    qint64 sunk = 0;
};

devserver::Fault streamed(int status, QByteArray head, qint64 bytes, QByteArray tail = {}) {
    devserver::Fault fault = answerFault("GET", "/v1/limits", status, std::move(head));
    fault.streamBytes = bytes;
    fault.streamTail = std::move(tail);
    fault.endless = bytes < 0;
    return fault;
}

}  // namespace

Q_DECLARE_METATYPE(devserver::Fault)
Q_DECLARE_METATYPE(ResponseKind)

class TestHttpLimits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answersStopAtTheirLimit_data() {
        QTest::addColumn<devserver::Fault>("fault");
        QTest::addColumn<ResponseKind>("kind");
        QTest::addColumn<bool>("sink");
        QTest::addColumn<qint64>("limit");     // the request's own; 0: the client's
        QTest::addColumn<qint64>("received");  // -1: fails as too large
        const QByteArray head = R"({"rooms":[)";
        const QByteArray tail = "]}";
        const qint64 cap = core::kMaxAnswerBytes;
        QTest::newRow("endless JSON answer")
            << streamed(200, head, -1) << ResponseKind::json << false << qint64(0) << qint64(-1);
        QTest::newRow("huge JSON answer, announced")
            << streamed(200, head, 100 * kMiB, tail) << ResponseKind::json << false << qint64(0)
            << qint64(-1);
        QTest::newRow("endless page text") << streamed(200, head, -1) << ResponseKind::jsonText
                                           << false << qint64(0) << qint64(-1);
        QTest::newRow("endless error answer") << streamed(500, "<html>", -1) << ResponseKind::json
                                              << false << qint64(0) << qint64(-1);
        QTest::newRow("endless error answer of a download")
            << streamed(404, "<html>", -1) << ResponseKind::bytes << true << qint64(0)
            << qint64(-1);
        QTest::newRow("answer at the limit")
            << streamed(200, head, cap, tail) << ResponseKind::json << false << qint64(0) << cap;
        QTest::newRow("page within its own limit")
            << streamed(200, head, 6 * kMiB, tail) << ResponseKind::jsonText << false << 8 * kMiB
            << 6 * kMiB;
        QTest::newRow("page past its own limit")
            << streamed(200, head, -1) << ResponseKind::jsonText << false << 8 * kMiB << qint64(-1);
        // A 2xx body taken by a sink is the sink's to bound (a download checks the size its
        // message states).
        QTest::newRow("download past the client's limit")
            << streamed(200, {}, 10 * kMiB) << ResponseKind::bytes << true << qint64(0)
            << 10 * kMiB;
    }
    void answersStopAtTheirLimit() {
        QFETCH(devserver::Fault, fault);
        QFETCH(ResponseKind, kind);
        QFETCH(bool, sink);
        QFETCH(qint64, limit);
        QFETCH(qint64, received);
        Rig rig;
        rig.dev.server().faults().add(fault);
        MemoryWatch memory;
        HttpRequest request = rig.request(kind, sink);
        if (limit > 0) {
            request.maxBodyBytes = limit;
        }
        auto running = rig.start(std::move(request));
        // No time passes: a limit ends it, never a time-out.
        QVERIFY(pumpUntil(
            [&] {
                memory.sample();
                return running->done;
            },
            60'000));
        const Outcome outcome = Rig::outcomeOf(*running);
        const qint64 growth = memory.growth();
        if (received < 0) {
            QVERIFY(outcome.failure);
            QCOMPARE(outcome.failure->kind, TransportFailureKind::tooLarge);
            QCOMPARE(core::ApiError::fromTransportError(*outcome.failure).kind(),
                     core::ApiErrorKind::unknown);
        } else {
            QVERIFY(outcome.response);
            QCOMPARE(sink ? rig.sunk : qint64(outcome.response->bytes.size()), received);
        }
        QVERIFY2(growth <= kGrowthLimit, QByteArray::number(growth / kMiB) + " MiB");
        QCOMPARE(rig.clock.activeTimerCount(), 0);
    }

    // Bytes that keep coming re-arm the receive limit, never the deadline.
    void tricklingAnswersEndAtTheDeadline_data() {
        QTest::addColumn<bool>("sink");
        QTest::newRow("download, receive limit on") << true;
        QTest::newRow("JSON answer, receive limit off") << false;
    }
    void tricklingAnswersEndAtTheDeadline() {
        QFETCH(bool, sink);
        Rig rig([sink](core::HttpClientOptions& options) {
            options.deadline = seconds(60);
            if (!sink) {
                options.receiveTimeout = core::kNoTimeout;
            }
        });
        devserver::Fault trickle = answerFault("GET", "/v1/limits", 200, QByteArray(20'000, ' '));
        trickle.chunkBytes = 1;
        trickle.chunkDelayMs = 2;
        rig.dev.server().faults().add(trickle);
        MemoryWatch memory;
        auto running = rig.start(rig.request(ResponseKind::json, sink));
        if (sink) {
            // Each step waits for more bytes, which re-arm the 20 s receive limit.
            for (int step = 0; step < 5; ++step) {
                const qint64 seen = rig.sunk;
                QVERIFY(pumpUntil([&] { return rig.sunk > seen; }));
                rig.clock.advance(seconds(10));
                QVERIFY(!running->done);
            }
            const qint64 seen = rig.sunk;
            QVERIFY(pumpUntil([&] { return rig.sunk > seen; }));
            rig.clock.advance(milliseconds(9'999));
        } else {
            // The request is out and only the deadline runs.
            QVERIFY(pumpUntil([&] { return rig.clock.activeTimerCount() == 1; }));
            rig.clock.advance(milliseconds(59'999));
        }
        QCoreApplication::processEvents();
        QVERIFY(!running->done);
        rig.clock.advance(milliseconds(1));
        QVERIFY(pumpUntil([&] { return running->done; }));
        const Outcome outcome = Rig::outcomeOf(*running);
        QVERIFY(outcome.failure);
        QCOMPARE(outcome.failure->kind, TransportFailureKind::receiveTimeout);
        QCOMPARE(core::ApiError::fromTransportError(*outcome.failure).kind(),
                 core::ApiErrorKind::network);
        QCOMPARE(rig.clock.activeTimerCount(), 0);
        const qint64 growth = memory.growth();
        QVERIFY2(growth <= kGrowthLimit, QByteArray::number(growth / kMiB) + " MiB");
    }

    void transfersGetTimeForTheirSize() {
        QCOMPARE(core::transferDeadline(0), core::kExchangeDeadline);
        QCOMPARE(core::transferDeadline(32 * 1024 * 100), core::kExchangeDeadline + seconds(100));
        QCOMPARE(core::transferDeadline(-5), core::kExchangeDeadline);
    }
};

QTEST_GUILESS_MAIN(TestHttpLimits)
#include "tst_http_limits.moc"
