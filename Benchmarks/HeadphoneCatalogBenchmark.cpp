/*
 * Times the headphone picker's catalogue search as it runs on each keystroke, and the parsing of
 * two JSON feeds: a line-per-record OPRA snapshot and an AutoEq index. Each input is built
 * synthetically before the timed loop, so only the search or the parse is measured. The two parse
 * benchmarks also report bytes per second.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "ZevroMonitorApp/Headphones/HeadphoneCatalog.h"
#include "ZevroMonitorApp/Headphones/HeadphoneCatalogStore.h"
#include "ZevroMonitorApp/Headphones/OpraParser.h"

namespace {

using zevro::HeadphoneCatalog;
using zevro::HeadphoneCatalogEntry;

// Invented makers and models in the proportions of a full catalogue.
const char* const makers[] = {"Tarnwell", "Korvo", "Quill Works", "Ostrande", "Velmar", "Brisk Audio",
                              "Sélune", "Harrowgate"};

HeadphoneCatalog catalogue(std::size_t count) {
    HeadphoneCatalog catalog;
    for (std::size_t i = 0; i < count; ++i) {
        // Makers cycle on i % 8, so entries 0 and 8 are "Tarnwell" and entry 9 is "Korvo".
        const std::string maker = makers[i % std::size(makers)];
        // The model number is 100 + i % 900 and the lab is i % 12; entry 8 becomes "Tarnwell HX
        // 108" from "Lab 8".
        catalog.entries.push_back(HeadphoneCatalogEntry::make(
            "id" + std::to_string(i), maker + " HX " + std::to_string(100 + i % 900), "Lab " + std::to_string(i % 12),
            std::string("over-ear"), std::string("ear simulator"), HeadphoneCatalogEntry::Origin::autoeq));
    }
    return catalog;
}

// The picker searches on every keystroke: typing "tarnwell hx 65" one
// character at a time over 6,000 entries.
void BM_CatalogSearchPerKeystroke(benchmark::State& state) {
    const HeadphoneCatalog catalog = catalogue(6000);
    const std::string typed = "tarnwell hx 65";
    std::size_t length = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(catalog.search(std::string_view(typed).substr(0, length)));
        // The length runs 1 … 14 and wraps: at 14, 14 % 14 + 1 = 1, so the search restarts with
        // "t".
        length = length % typed.size() + 1;
    }
}
BENCHMARK(BM_CatalogSearchPerKeystroke)->Unit(benchmark::kMicrosecond);

std::string opraSnapshot(int lines) {
    std::string data;
    // Each group writes four lines (one vendor, one product and two eq records), so 20,000 lines
    // make 5,000 groups.
    for (int i = 0; i < lines / 4; ++i) {
        const std::string n = std::to_string(i);
        data += R"({"type":"vendor","id":"v)" + n + R"(","data":{"name":"Vendor )" + n + "\"}}\n";
        data += R"({"type":"product","id":"p)" + n + R"(","data":{"name":"Model )" + n +
                R"(","subtype":"over","vendor_id":"v)" + n + "\"}}\n";
        for (int k = 0; k < 2; ++k) {
            data += R"({"type":"eq","id":"e)" + n + "-" + std::to_string(k) + R"(","data":{"product_id":"p)" + n +
                    R"(","author":"Lab","details":"target )" + std::to_string(k) +
                    R"(","parameters":{"gain_db":-5.5,"bands":[)";
            // Each eq record carries ten peak_dip bands at 50, 1,050, … 9,050 Hz, joined with a
            // comma before all but the first.
            for (int b = 0; b < 10; ++b) {
                data += std::string(b ? "," : "") + R"({"type":"peak_dip","frequency":)" +
                        std::to_string(50 + 1000 * b) + R"(,"gain_db":-2.5,"q":1.41})";
            }
            data += "]}}}\n";
        }
    }
    return data;
}

void BM_OpraParse20000Lines(benchmark::State& state) {
    const std::string data = opraSnapshot(20000);
    for (auto _ : state) benchmark::DoNotOptimize(zevro::OpraParser::parse(data));
    // Bytes processed is iterations × input size, so the report shows parse throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_OpraParse20000Lines)->Unit(benchmark::kMillisecond);

void BM_AutoEqIndexParse(benchmark::State& state) {
    std::string data = R"({"schema":1,"profiles":[)";
    // There are 6,000 profiles, each holding ten filters in the compact ["PK", frequency, gain, q]
    // array form.
    for (int i = 0; i < 6000; ++i) {
        data += std::string(i ? "," : "") + R"({"id":"a)" + std::to_string(i) + R"(","name":"Model )" +
                std::to_string(i) + R"(","source":"Lab","form":"over-ear","preamp_db":-6.1,"filters":[)";
        for (int b = 0; b < 10; ++b) {
            data += std::string(b ? "," : "") + R"(["PK",)" + std::to_string(50 + 1000 * b) + ",-2.5,1.41]";
        }
        data += "]}";
    }
    data += "]}";
    for (auto _ : state) benchmark::DoNotOptimize(zevro::HeadphoneCatalogStore::parseAutoEqIndex(data));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_AutoEqIndexParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
