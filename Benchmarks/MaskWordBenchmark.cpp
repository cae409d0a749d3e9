/*
 * Times one load and one fetch-add on a mask word created through the shim. Each benchmark owns
 * its own word from create to destroy.
 */
#include <benchmark/benchmark.h>

#include "AudioShims/FentoMask.h"

static void BM_MaskLoad(benchmark::State& state) {
    fento_mask_handle word = fento_mask_create();
    for (auto _ : state) benchmark::DoNotOptimize(fento_mask_load(word));
    fento_mask_destroy(word);
}
BENCHMARK(BM_MaskLoad);

static void BM_MaskFetchAdd(benchmark::State& state) {
    fento_mask_handle word = fento_mask_create();
    for (auto _ : state) benchmark::DoNotOptimize(fento_mask_fetch_add(word, 1));
    fento_mask_destroy(word);
}
BENCHMARK(BM_MaskFetchAdd);

BENCHMARK_MAIN();
