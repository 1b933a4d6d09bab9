// What the stock of random bytes behind request ids buys: a fresh id as tool calls make
// them (one kernel call per 256 ids), beside the 16 bytes of one id drawn from the kernel
// on each call, as an id without the stock would be.

#include <array>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "proto/random_bytes.h"
#include "proto/request_id.h"

namespace {

void BM_RequestId(benchmark::State& state) {
  for (auto _ : state) {
    auto id = zorl::proto::new_request_id();
    if (!id) state.SkipWithError("no random source");
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(BM_RequestId);

void BM_KernelBytesPerId(benchmark::State& state) {
  std::array<std::uint8_t, 16> bytes;
  for (auto _ : state) {
    if (!zorl::proto::random_bytes(bytes)) state.SkipWithError("no random source");
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_KernelBytesPerId);

}  // namespace

BENCHMARK_MAIN();
