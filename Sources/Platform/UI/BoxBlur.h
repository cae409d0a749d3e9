#pragma once

namespace zevro::platform::ui {

/// Approximates a Gaussian blur of standard deviation `sigma` (pixels) on an
/// 8-bit alpha plane with three box passes per axis, in place.
void boxBlurAlpha(unsigned char* data, int width, int height, int stride, double sigma);

}  // namespace zevro::platform::ui
