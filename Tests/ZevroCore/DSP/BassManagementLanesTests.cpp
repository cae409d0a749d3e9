/*
 * Holds the bass management stage to a plain reference loop. PlainBassManagement builds the same
 * filter sections, send gains, Sub gains and delay rings from a BMConfig and processes one channel
 * and one sample at a time. laneCases() supplies configurations with gaps, out-of-order and
 * repeated entries, entries and Subs off the buffer, solo and mute, and a buffer wider than 64
 * channels. expectPlainLoopResults feeds the processor and the reference the same noise in blocks
 * of varying size, keeping state across blocks, and requires identical bit patterns and no heap
 * operation inside the processor's call. The whole set runs once for each lane register width.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "Platform/RealTime/DenormalGuard.h"
#include "Support/AwkwardNoise.h"
#include "Support/LaneRegisterWidths.h"
#include "Support/RealtimeAssertions.h"
#include "ZevroCore/DSP/BassManagementProcessor.h"
#include "ZevroCore/DSP/BiquadFilter.h"

namespace zevro {
namespace {

using testing_support::awkwardNoise;

// One channel at a time, one sample at a time: the loop every faster form of
// the stage must match bit for bit.
class PlainBassManagement {
public:
    // Each delay ring holds `places` samples; the test passes 4801, so the longest delay, 4800
    // samples, matches the processor built with a 4800-sample limit.
    PlainBassManagement(const BMConfig& config, double rate, int places) : places_(places) {
        auto delayOf = [&](float ms) {
            // Non-finite or negative delays mean no delay. Other delays are capped at 100 ms,
            // rounded to samples and clamped to places − 1, so at 48 kHz 0.21 ms gives
            // round(10.08) = 10 samples and 250 ms gives 4800.
            if (!std::isfinite(ms) || ms < 0.0f) return 0;
            const double samples = std::round(rate * std::min<double>(ms, 100.0) / 1000.0);
            return static_cast<int>(std::clamp(samples, 0.0, static_cast<double>(places - 1)));
        };
        auto design = [&](std::uint8_t code, float hz, bool highPass) {
            std::vector<Section> out;
            const auto s = BassManagementProcessor::sections(code);
            for (int i = 0; i < s.count; ++i) {
                Section section;
                // A Q of zero stands for a first-order section; any other row becomes a
                // second-order high- or low-pass at that Q.
                section.k = s.q[i] == 0.0f ? crossoverFirstOrder(hz, rate, highPass)
                            : highPass     ? crossoverHighPass(hz, s.q[i], rate)
                                           : crossoverLowPass(hz, s.q[i], rate);
                out.push_back(section);
            }
            return out;
        };
        lfeFilterOn_ = config.lfeFilterOn;
        for (const BMChannelEntry& entry : config.channels) {
            const BMChannelConfig& c = entry.cfg;
            Channel ch;
            ch.out = entry.outCh;
            ch.lfe = c.isLFE;
            // A speaker that is off keeps an empty high-pass list, and run then passes the sample
            // through unchanged.
            if (c.on) ch.hp = design(c.hpSlope, c.hpHz, true);
            ch.lp = design(c.lpSlope, c.lpHz, false);
            for (int k = 0; k < 4; ++k) {
                // An LFE entry sends to all four slots at its own level clamped to −96..24 dB and
                // ignores sendOn: 30 dB becomes 24 dB, a gain of about 15.85. Speakers send only
                // where sendOn is set, and their other gains stay zero.
                if (c.isLFE) {
                    ch.gain[k] = static_cast<float>(std::pow(10.0, std::clamp(c.lfeSendDB, -96.0f, 24.0f) / 20.0));
                } else if (c.sendOn[k]) {
                    ch.gain[k] = static_cast<float>(std::pow(10.0, c.sendDB[k] / 20.0));
                }
            }
            ch.ring.assign(static_cast<std::size_t>(places), 0.0f);
            ch.delay = delayOf(c.delayMs);
            channels_.push_back(std::move(ch));
        }
        bool anySolo = false;
        // Only a soloed Sub with an assigned output counts, so an unassigned soloed slot does not
        // mute the others.
        for (const BMSubConfig& s : config.subs) anySolo = anySolo || (s.outCh >= 0 && s.solo);
        for (std::size_t k = 0; k < config.subs.size(); ++k) {
            const BMSubConfig& s = config.subs[k];
            subs_[k].out = s.outCh;
            // In the mixed case Subs 1 and 3 are soloed, 3 is also muted and 2 is unassigned, so
            // only Sub 1 is active.
            subs_[k].active = !s.muted && s.outCh >= 0 && (!anySolo || s.solo);
            const float level = static_cast<float>(std::pow(10.0, s.levelDB / 20.0));
            subs_[k].gain = s.phaseInvert ? -level : level;
            subs_[k].delay = delayOf(s.delayMs);
            subs_[k].ring.assign(static_cast<std::size_t>(places), 0.0f);
        }
    }

    void process(float* interleaved, std::int64_t frames, std::int64_t channels) {
        platform::DenormalGuard denormals;
        // Per-frame sums for the four Subs; every channel adds to them before any Sub is written.
        std::vector<std::array<float, 4>> sums(static_cast<std::size_t>(frames), std::array<float, 4>{});
        for (Channel& c : channels_) {
            // Entries whose channel is not in the buffer are skipped entirely, so their filters
            // and delay never advance.
            if (c.out < 0 || c.out >= channels) continue;
            const bool anySend = c.gain[0] != 0.0f || c.gain[1] != 0.0f || c.gain[2] != 0.0f || c.gain[3] != 0.0f;
            for (std::int64_t f = 0; f < frames; ++f) {
                float& s = interleaved[f * channels + c.out];
                const float x = std::isfinite(s) ? s : 0.0f;
                float out = 0.0f;
                if (c.lfe) {
                    // With the LFE filter on, the low-passed signal both feeds the Subs and
                    // replaces the LFE channel itself; only assigned Subs receive it.
                    const float low = lfeFilterOn_ ? run(c.lp, x) : x;
                    for (int k = 0; k < 4; ++k) {
                        if (subs_[k].out >= 0) sums[f][k] += low * c.gain[k];
                    }
                    out = low;
                } else {
                    // The low-pass runs only when some send is non-zero, so its state does not
                    // advance for speakers without sends.
                    if (anySend) {
                        const float low = run(c.lp, x);
                        for (int k = 0; k < 4; ++k) {
                            if (c.gain[k] != 0.0f) sums[f][k] += low * c.gain[k];
                        }
                    }
                    out = run(c.hp, x);
                }
                // Channels run in entry order and write back in place, so a second entry on the
                // same channel filters the first one's output.
                s = delayed(c.ring, c.write, c.delay, out);
            }
        }
        for (int k = 0; k < 4; ++k) {
            Sub& sub = subs_[k];
            if (sub.out < 0 || sub.out >= channels) continue;
            for (std::int64_t f = 0; f < frames; ++f) {
                const float sum = std::isfinite(sums[f][k]) ? sums[f][k] : 0.0f;
                const float d = delayed(sub.ring, sub.write, sub.delay, sum);
                float out = 0.0f;
                // An inactive Sub still advances its ring but writes zero. Because Subs run after
                // the channels, a Sub on a speaker's channel replaces that speaker's output.
                if (sub.active) {
                    out = sub.gain * d;
                    if (!std::isfinite(out)) out = 0.0f;
                }
                interleaved[f * channels + sub.out] = out;
            }
        }
    }

private:
    struct Section {
        BiquadCoefficients k;
        double s1 = 0.0, s2 = 0.0;
    };
    struct Channel {
        std::int64_t out = -1;
        bool lfe = false;
        std::vector<Section> hp, lp;
        std::array<float, 4> gain{};
        std::vector<float> ring;
        int write = 0, delay = 0;
    };
    struct Sub {
        std::int64_t out = -1;
        bool active = false;
        float gain = 0.0f;
        std::vector<float> ring;
        int write = 0, delay = 0;
    };

    // Runs the cascade in order. If a section's output or state goes non-finite, that section's
    // state is cleared and zero passes on to the remaining sections, so the fault ends there
    // instead of persisting.
    static float run(std::vector<Section>& sections, float x) {
        for (Section& s : sections) {
            const double y = biquadStep(s.k.b0, s.k.b1, s.k.b2, s.k.a1, s.k.a2, static_cast<double>(x), s.s1, s.s2);
            const float yf = static_cast<float>(y);
            if (!std::isfinite(yf) || !std::isfinite(s.s1) || !std::isfinite(s.s2)) {
                s.s1 = 0.0;
                s.s2 = 0.0;
                x = 0.0f;
            } else {
                x = yf;
            }
        }
        return x;
    }

    float delayed(std::vector<float>& ring, int& write, int delay, float x) const {
        // Writing before reading means a delay of 0 returns x itself. A delay of at most places −
        // 1 keeps the read in range: with places 4801, write 10 and delay 4800, the read index is
        // 11.
        ring[static_cast<std::size_t>(write)] = x;
        int read = write - delay;
        if (read < 0) read += places_;
        const float out = ring[static_cast<std::size_t>(read)];
        if (++write == places_) write = 0;
        return out;
    }

    int places_;
    bool lfeFilterOn_ = false;
    std::vector<Channel> channels_;
    std::array<Sub, 4> subs_{};
};

// Every slope family, sends on and off, first-order sections, speakers with
// and without a high-pass, and delays, varying from channel to channel.
BMChannelConfig mixedSpeaker(int seed) {
    // Thirteen codes: none, steps of 6 up to 48, and four from 112 to 148.
    static constexpr std::uint8_t kSlopes[] = {0, 6, 12, 18, 24, 30, 36, 42, 48, 112, 124, 136, 148};
    BMChannelConfig c;
    // Seeds with remainder 2 mod 5 leave the high-pass off.
    c.on = seed % 5 != 2;
    c.hpSlope = kSlopes[static_cast<std::size_t>(seed) % 13];
    c.hpHz = 40.0f + 10.0f * static_cast<float>(seed % 9);
    c.lpSlope = kSlopes[static_cast<std::size_t>(seed * 7 + 3) % 13];
    c.lpHz = 60.0f + 15.0f * static_cast<float>(seed % 6);
    for (int k = 0; k < 4; ++k) {
        c.sendOn[k] = (seed + k) % 3 != 0;
        c.sendDB[k] = -3.0f * static_cast<float>((seed + k) % 5);
    }
    c.delayMs = 0.21f * static_cast<float>(seed % 6);
    return c;
}

BMSubConfig subOn(std::int64_t out, int k) {
    BMSubConfig s;
    s.outCh = out;
    s.levelDB = -2.0f * static_cast<float>(k);
    s.delayMs = 0.5f + static_cast<float>(k);
    s.phaseInvert = k == 2;
    return s;
}

struct LaneCase {
    const char* name;
    std::int64_t channels;  // width of the buffer
    BMConfig config;
};

std::vector<LaneCase> laneCases() {
    auto base = [](bool lfeFilter) {
        BMConfig c;
        c.enabled = true;
        c.lfeFilterOn = lfeFilter;
        return c;
    };
    // The render pull's case: 60 speakers in the same shape, LFE on 3, four Subs.
    BMConfig studio = base(true);
    // All 60 speakers share seed 10 and slope 124 for both filters; only the delay varies, from 0
    // to 0.9 ms in 0.3 ms steps.
    for (int ch = 0; ch < 60; ++ch) {
        BMChannelConfig c = mixedSpeaker(10);
        c.hpSlope = 124;
        c.lpSlope = 124;
        c.isLFE = ch == 3;
        c.lfeSendDB = 4.0f;
        c.delayMs = 0.3f * static_cast<float>(ch % 4);
        studio.channels.push_back({ch, c});
    }
    for (int k = 0; k < 4; ++k) studio.subs.push_back(subOn(60 + k, k));

    BMConfig mixed = base(false);
    for (int ch = 0; ch < 61; ++ch) {
        if (ch % 7 == 4) continue;  // gaps between the entries
        BMChannelConfig c = mixedSpeaker(ch * 11 + 1);
        c.isLFE = ch == 9 || ch == 40;
        // −120 dB and 30 dB lie outside the LFE clamp, so both ends of it are exercised.
        c.lfeSendDB = ch == 9 ? -120.0f : 30.0f;
        mixed.channels.push_back({ch, c});
    }
    mixed.subs = {subOn(61, 0), subOn(62, 1), subOn(-1, 2), subOn(63, 3)};
    mixed.subs[1].solo = true;
    mixed.subs[3].solo = true;
    mixed.subs[3].muted = true;

    // Entries out of order, one off the buffer, and a Sub on a speaker channel.
    BMConfig odd = base(true);
    for (int i = 0; i < 11; ++i) {
        BMChannelConfig c = mixedSpeaker(i * 3 + 2);
        c.isLFE = i == 5;
        // (i * 5) % 13 for i = 0..10 gives 0, 5, 10, 2, 7, 12, 4, 9, 1, 6, 11, which are all
        // distinct and out of order. The Subs then land on speaker channels 12 and 7.
        odd.channels.push_back({(i * 5) % 13, c});
    }
    odd.channels.push_back({40, mixedSpeaker(4)});
    odd.subs = {subOn(12, 0), subOn(7, 1)};

    // Two entries on the same channel: the second filters the first's output.
    BMConfig twice = base(false);
    // i % 17 over 20 entries puts channels 0, 1 and 2 in twice; the Subs sit on 17 and 18.
    for (int i = 0; i < 20; ++i) twice.channels.push_back({i % 17, mixedSpeaker(i + 5)});
    twice.subs = {subOn(17, 0), subOn(18, 1)};

    return {
        {"60 speakers and four Subs in 64 channels", 64, studio},
        {"mixed slopes, sends, gaps, solo and mute", 64, mixed},
        {"13 channels, entries out of order", 13, odd},
        {"the same channel twice, 19 channels", 19, twice},
        {"a buffer wider than 64 channels", 67, mixed},
    };
}

void expectPlainLoopResults(const LaneCase& c) {
    const std::int64_t blockSizes[] = {1024, 300, 7, 5000, 513};
    BassManagementProcessor processor(64, 4800);
    processor.configure(c.config, 48000.0);
    // The same processor and reference serve all blocks, so filter and delay state carry across
    // block boundaries.
    PlainBassManagement plain(c.config, 48000.0, 4801);
    std::uint32_t seed = 41;
    for (std::int64_t frames : blockSizes) {
        std::vector<float> a = awkwardNoise(frames, c.channels, seed++);
        if (frames == 513) {
            // Full-scale steps on every third channel overflow a high-pass
            // section, which then clears itself in that channel only.
            for (std::int64_t f = 100; f < 160; ++f) {
                const float step = (f / 10) % 2 == 0 ? std::numeric_limits<float>::max()
                                                     : -std::numeric_limits<float>::max();
                for (std::int64_t ch = 1; ch < c.channels; ch += 3) a[f * c.channels + ch] = step;
            }
        }
        std::vector<float> b = a;
        // The processor's call may not allocate or free: the count of heap operations during it
        // must be zero.
        ASSERT_EQ(testing_support::heapOperationsInRealtime(
                      [&] { processor.process(a.data(), frames, c.channels); }),
                  0u);
        plain.process(b.data(), frames, c.channels);
        // memcmp compares bit patterns, so +0 and −0 differ and identical NaNs compare equal.
        const auto differ = std::mismatch(a.begin(), a.end(), b.begin(), [](float x, float y) {
            return std::memcmp(&x, &y, sizeof x) == 0;
        });
        ASSERT_EQ(differ.first, a.end()) << "block of " << frames << ", first difference at frame "
                                         << (differ.first - a.begin()) / c.channels << " channel "
                                         << (differ.first - a.begin()) % c.channels << ": " << *differ.first
                                         << " against " << *differ.second;
    }
}

TEST(BassManagementLanes, MatchesThePlainLoopBitForBit) {
    // Runs every case once for each lane register width the helper selects.
    testing_support::forEachLaneRegisterWidth([] {
        for (const LaneCase& c : laneCases()) {
            SCOPED_TRACE(c.name);
            expectPlainLoopResults(c);
        }
    });
}

}  // namespace
}  // namespace zevro
