// The long run of the two-user exchange: 10,000 messages with socket drops, 5xx, 429 and
// slow answers injected at random; both stores must end equal to the server's history.
// One iteration; the outcome is in the counters (mismatch = 0 and converged = 1 pass).
#include "chats_engine/exchange_run.h"

#include <benchmark/benchmark.h>

#include <QtCore/QCoreApplication>

namespace {

void BM_ChatExchangeSoak(benchmark::State& state) {
    orbelin::test::ExchangeOutcome out;
    for (auto _ : state) {
        out = orbelin::test::runExchange(static_cast<int>(state.range(0)), 20261216u, 600000);
    }
    state.counters["messages"] = out.messages;
    state.counters["socket_drops"] = out.socketDrops;
    state.counters["rest_faults"] = out.restFaults;
    state.counters["converged"] = out.converged ? 1 : 0;
    state.counters["mismatch"] = out.mismatch.isEmpty() ? 0 : 1;
    if (!out.mismatch.isEmpty() || !out.converged) {
        state.SkipWithError(out.mismatch.isEmpty() ? "did not converge" : qPrintable(out.mismatch));
    }
}
BENCHMARK(BM_ChatExchangeSoak)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
