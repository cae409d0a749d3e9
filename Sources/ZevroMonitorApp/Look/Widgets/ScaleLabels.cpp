/*
 * Chooses which scale labels to keep by greedy left-to-right spacing checks, pinned at both ends.
 */
#include "ZevroMonitorApp/Look/Widgets/ScaleLabels.h"

namespace zevro {

std::vector<std::size_t> thinScaleLabels(const std::vector<platform::ui::Rect>& frames, double gap) {
    if (frames.empty()) return {};
    if (frames.size() == 1) return {0};
    const auto& first = frames.front();
    const auto& last = frames.back();
    if (last.minX() < first.maxX() + gap) return {0};
    std::vector<std::size_t> kept{0};
    // Example, gap 4: frames spanning 0–10, 12–20 and 30–40 keep indices 0 and 2, since 12 is
    // short of 10 + 4.
    for (std::size_t i = 1; i + 1 < frames.size(); ++i)
        if (frames[i].minX() >= frames[kept.back()].maxX() + gap && frames[i].maxX() + gap <= last.minX())
            kept.push_back(i);
    kept.push_back(frames.size() - 1);
    return kept;
}

}  // namespace zevro
