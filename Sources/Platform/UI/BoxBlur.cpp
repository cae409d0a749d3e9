#include "Platform/UI/BoxBlur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zevro::platform::ui {

namespace {

// One running-sum box pass of radius r over `count` samples spaced `step`
// apart; samples beyond the edges count as transparent.
void boxPass(unsigned char* line, int count, int step, int r, std::vector<int>& scratch) {
    scratch.assign(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i) scratch[static_cast<std::size_t>(i)] = line[i * step];
    const int window = 2 * r + 1;
    int sum = 0;
    for (int i = 0; i <= std::min(r, count - 1); ++i) sum += scratch[static_cast<std::size_t>(i)];
    for (int i = 0; i < count; ++i) {
        line[i * step] = static_cast<unsigned char>((sum + window / 2) / window);
        const int enter = i + r + 1, leave = i - r;
        if (enter < count) sum += scratch[static_cast<std::size_t>(enter)];
        if (leave >= 0) sum -= scratch[static_cast<std::size_t>(leave)];
    }
}

}  // namespace

void boxBlurAlpha(unsigned char* data, int width, int height, int stride, double sigma) {
    if (sigma < 0.25 || width <= 0 || height <= 0) return;
    // Three equal boxes of width w have variance 3·(w² − 1)/12.
    const int r = std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    std::vector<int> scratch;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y) boxPass(data + y * stride, width, 1, r, scratch);
        for (int x = 0; x < width; ++x) boxPass(data + x, height, stride, r, scratch);
    }
}

}  // namespace zevro::platform::ui
