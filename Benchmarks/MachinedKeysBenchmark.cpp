// Draws a full desk's worth of machined keys: 64 keys of 64 × 44 points on
// a chassis, at backing scale 2, in a light metal theme (contact shadows)
// and a dark one (brushed faces). One frame per iteration.
#include <benchmark/benchmark.h>

#include <optional>

#include "Platform/UI/Bitmap.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/GraphicsContext.h"
#include "ZevroMonitorApp/Look/MetalStyle.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace {

using namespace zevro;
using platform::ui::Bitmap;
using platform::ui::Color;
using platform::ui::GraphicsContext;
using platform::ui::Rect;

void drawDesk() {
    MetalStyle::drawChassis(Rect(0, 0, 8 * 72, 8 * 52));
    for (int i = 0; i < 64; ++i) {
        const Rect key((i % 8) * 72 + 4, (i / 8) * 52 + 4, 64, 44);
        // A quarter lit, a few pressed, like a busy desk.
        const std::optional<Color> tint = i % 4 == 0 ? std::optional(Theme::current().coral) : std::nullopt;
        MetalStyle::drawKey(key, 6, tint, i % 7 == 0, i == 9);
    }
}

void BM_MachinedDesk(benchmark::State& state, const char* theme) {
    Theme::setBase(*ThemePalette::named(theme));
    Bitmap bitmap = Bitmap::forPoints({8 * 72, 8 * 52}, 2);
    GraphicsContext context(bitmap, true);
    GraphicsContext::Scope scope(context);
    for (auto _ : state) {
        bitmap.clear();
        drawDesk();
        benchmark::DoNotOptimize(bitmap.pixelAt(100, 100));
    }
    state.SetLabel("64 keys at scale 2 per iteration: Time is ms per frame");
}
BENCHMARK_CAPTURE(BM_MachinedDesk, satin, "satin")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_MachinedDesk, noir, "noir")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_MachinedDesk, fentolight, "fentolight")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
