/*
 * Loads an HRTF from a SOFA file at the given rate and prints a summary line, any of four
 * identifying attributes the file has, and one line per fixed direction. Each direction line gives
 * each ear's peak magnitude and onset sample. Any exception from loading or querying becomes one
 * failure line and status 1.
 */
#include "ZevroMonitorApp/Shell/SofaProbe.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "ZevroCore/DSP/SOFAHRTF.h"
#include "ZevroMonitorApp/Model/IdentityText.h"

namespace zevro {
namespace {

struct Peak {
    float peak = 0;
    int onset = -1;
};

// The peak is the largest absolute sample; the onset is the first index whose magnitude exceeds
// half of it. For samples 0.1, 0.3, 0.8 the peak is 0.8, and the onset is 2 because 0.3 is not
// above 0.4. An empty or all-zero response keeps onset -1.
Peak measure(const std::vector<float>& response) {
    Peak result;
    for (float sample : response) result.peak = std::fmax(result.peak, std::fabs(sample));
    for (std::size_t i = 0; i < response.size(); ++i) {
        if (std::fabs(response[i]) > result.peak * 0.5f) {
            result.onset = static_cast<int>(i);
            break;
        }
    }
    return result;
}

}  // namespace

int runSofaProbe(const std::string& path, double sampleRate, std::ostream& out) {
    try {
        const SOFAHRTF hrtf(path, sampleRate);
        out << "SOFAPROBE ok M=" << hrtf.measurements() << " N=" << hrtf.filterLength()
            << " sr=" << IdentityText::number(hrtf.sampleRate()) << " r=" << IdentityText::number(hrtf.sourceDistanceMeters())
            << "m\n";
        static constexpr std::array<std::string_view, 4> shown{"SOFAConventions", "ListenerShortName", "DatabaseName",
                                                               "Title"};
        // Attributes print in the order attributes() yields them, filtered by the names in shown;
        // a wanted name the file lacks is simply skipped.
        for (const auto& [name, value] : hrtf.attributes()) {
            for (std::string_view wanted : shown) {
                if (name == wanted) out << "  " << name << " = " << value << "\n";
            }
        }
        static constexpr std::array<std::array<float, 2>, 5> directions{
            {{0, 0}, {30, 0}, {-30, 0}, {90, 0}, {0, 45}}};
        for (const auto& [azimuth, elevation] : directions) {
            const SOFAHRTF::ImpulseResponses responses = hrtf.filterArrays(azimuth, elevation);
            const Peak left = measure(responses.l);
            const Peak right = measure(responses.r);
            char line[160];
            // snprintf truncates rather than overflows if a line ever exceeds the 160-byte buffer.
            std::snprintf(line, sizeof line, "  az=%4.0f el=%3.0f  peakL=%.4f peakR=%.4f  onsetL=%d onsetR=%d",
                          static_cast<double>(azimuth), static_cast<double>(elevation),
                          static_cast<double>(left.peak), static_cast<double>(right.peak), left.onset, right.onset);
            out << line << "\n";
        }
        return 0;
    } catch (const std::exception& error) {
        out << "SOFAPROBE FAIL " << error.what() << "\n";
        return 1;
    }
}

}  // namespace zevro
