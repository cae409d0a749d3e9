// Redraws a window of 200 standard controls (buttons, check boxes, radio
// buttons, pop-ups, steppers, sliders, labels and editable fields) at
// backing scale 2.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Platform/UI/Button.h"
#include "Platform/UI/PopUpButton.h"
#include "Platform/UI/Slider.h"
#include "Platform/UI/Stepper.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/Window.h"

namespace {

using namespace zevro::platform::ui;

// isFlipped returning true puts the origin at the top, so rows with a larger i / 10 sit lower in
// the window.
class Grid final : public View {
public:
    using View::View;
    bool isFlipped() const override { return true; }
};

std::shared_ptr<Control> makeControl(int i) {
    const std::string name = "Output " + std::to_string(i + 1);
    // Cycles through eight control kinds on i % 8, so 200 controls give 25 of each kind.
    switch (i % 8) {
        case 0: return std::make_shared<Button>(Rect(), name);
        case 1: {
            auto box = Button::checkbox(name);
            // Only indices with i % 16 == 1 are on, such as 1, 17 and 33, so every other checkbox
            // is checked.
            box->setState(i % 16 == 1 ? Button::State::on : Button::State::off);
            return box;
        }
        case 2: return Button::radio(name);
        case 3: {
            auto popUp = std::make_shared<PopUpButton>();
            popUp->addItems({name, "Headphones", "(offline)"});
            return popUp;
        }
        case 4: {
            auto stepper = std::make_shared<Stepper>();
            stepper->setDoubleValue(i % 10);
            return stepper;
        }
        case 5: {
            auto slider = std::make_shared<Slider>();
            // Tick marks appear only when i is also a multiple of 3; the first slider, i = 5, has
            // none, while i = 21 has 11.
            slider->numberOfTickMarks = i % 3 == 0 ? 11 : 0;
            slider->setDoubleValue((i % 7) / 7.0);
            return slider;
        }
        case 6: return TextField::label(name + " · −12.5 dB");
        default: {
            auto field = std::make_shared<TextField>();
            field->isEditable = field->isBezeled = true;
            field->setStringValue(name);
            return field;
        }
    }
}

void BM_RedrawControls(benchmark::State& state) {
    Window window(Rect(0, 0, 1200, 800));
    window.setBackingScaleFactor(2);
    auto grid = std::make_shared<Grid>(Rect(0, 0, 1200, 800));
    for (int i = 0; i < 200; ++i) {
        auto control = makeControl(i);
        // This is a grid of 10 columns by 20 rows in 120 × 40 cells with a 4 px inset. For i = 37
        // the frame is 112 × 24 at (844, 124).
        control->setFrame(Rect((i % 10) * 120 + 4, (i / 10) * 40 + 4, 112, 24));
        grid->addSubview(control);
    }
    window.setContentView(grid);
    window.display();  // warm the font caches
    for (auto _ : state) {
        window.display();
        // Reading a pixel from the backing keeps the drawing observable, so it is not optimised
        // away.
        benchmark::DoNotOptimize(window.backing().pixelAt(600, 400));
    }
    state.SetLabel("one frame per iteration: Time is ms per frame");
}
BENCHMARK(BM_RedrawControls)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
