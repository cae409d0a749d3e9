// Renders a window-sized scene headless: 1,400 × 1,000 points at backing
// scale 2 with 200 rounded rects, 50 gradients and 300 text runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/AttributedString.h"
#include "Platform/UI/BezierPath.h"
#include "Platform/UI/Gradient.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"

namespace {

using namespace zevro::platform::ui;

// Draws fixed content on each display: a background, 200 rounded rects in a 20 by 10 grid, 50
// gradient bars and 300 text runs.
class SceneView final : public View {
public:
    SceneView() {
        // The text runs are built once here, so string and attribute setup stays out of the timed
        // loop.
        for (int i = 0; i < 300; ++i) {
            TextAttributes attributes;
            // Every third run uses the monospaced-digit font at 11. The others use the medium
            // system font at sizes 12 to 15.
            attributes.font = i % 3 == 0 ? Font::monospacedDigitSystem(11) : Font::system(12 + i % 4, FontWeight::medium);
            attributes.color = Color::srgb(0.9, 0.9, 0.92);
            attributes.kern = i % 5 == 0 ? 0.72 : 0;
            texts_.emplace_back("Output " + std::to_string(i + 1) + " · −12.5 dB", attributes);
        }
    }
    bool isFlipped() const override { return true; }

    void draw(const Rect&) override {
        GraphicsContext* gc = GraphicsContext::current();
        gc->setFill(Color::srgb(0.08, 0.09, 0.1));
        gc->fillRect(bounds());
        for (int i = 0; i < 200; ++i) {
            // Cells are 70 by 100 points. For example, i = 37 is column 17, row 1, so x = 1194 and
            // y = 104.
            const Rect r((i % 20) * 70 + 4, (i / 20) * 100 + 4, 62, 40);
            BezierPath path = BezierPath::roundedRect(r, 6, 6);
            gc->setFill(Color::srgb(0.2, 0.22 + 0.001 * i, 0.25));
            path.fill();
            path.setLineWidth(1);
            gc->setStroke(Color::srgb(0.35, 0.37, 0.4));
            path.stroke();
        }
        // The two stops at 0.7 give a hard edge from green to yellow.
        const Gradient meter({{Color::srgb(0.1, 0.8, 0.3), 0.0},
                              {Color::srgb(0.1, 0.8, 0.3), 0.7},
                              {Color::srgb(0.95, 0.8, 0.1), 0.7},
                              {Color::srgb(0.95, 0.2, 0.1), 1.0}});
        for (int i = 0; i < 50; ++i) {
            // Two rows of 25 bars, at y 50 and y 550.
            const Rect r((i % 25) * 56 + 6, 50 + (i / 25) * 500, 8, 44);
            // Bars alternate between 270 and 90 degrees, so half run each way.
            meter.draw(BezierPath::roundedRect(r, 3, 3), i % 2 ? 270 : 90);
        }
        for (std::size_t i = 0; i < texts_.size(); ++i)
            texts_[i].draw(Point{(i % 15) * 93.0 + 4, (i / 15) * 48.0 + 28});
    }

private:
    std::vector<AttributedString> texts_;
};

void BM_RenderScene(benchmark::State& state) {
    Window window(Rect(0, 0, 1400, 1000));
    window.setBackingScaleFactor(2);
    auto scene = std::make_shared<SceneView>();
    window.setContentView(scene);
    window.display();  // warm the font caches
    for (auto _ : state) {
        window.display();
        // Reading one pixel makes the rendered backing an observed result.
        benchmark::DoNotOptimize(window.backing().pixelAt(700, 500));
    }
    state.SetLabel("one frame per iteration: Time is ms per frame");
}
// Timed by wall clock rather than by the benchmark thread's CPU time.
BENCHMARK(BM_RenderScene)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
