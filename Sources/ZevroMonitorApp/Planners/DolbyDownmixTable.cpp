/*
 * Loads a downmix table from a JSON resource once and turns it into gain matrices between two
 * speaker layouts. The file is found in the app resources or else in a checkout folder, decoded
 * into layout, row label and cell key mapped to level text, and cached by a LazyTable. `matrix`
 * maps layout names and speaker labels onto the table's keys, lets a renderer profile's overrides
 * replace single cells, and converts each level text to a linear gain.
 */
#include "ZevroMonitorApp/Planners/DolbyDownmixTable.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/JsonAccess.h"
#include "Platform/Foundation/SystemLog.h"
#include "Platform/Foundation/FileAccess.h"
#include "Platform/Paths/Paths.h"
#include "ZevroMonitorApp/Model/RendererProfile.h"
#include "ZevroMonitorApp/Model/SpeakerLayout.h"

namespace zevro::DolbyDownmixTable {
namespace {

namespace fs = std::filesystem;
using namespace platform::json_access;

constexpr float kMinus3dB = 0.70794576f;
constexpr std::string_view kNotFound = "DolbyDownmixTable: WARNING \u2014 table file not found; returning empty table";

std::mutex& repoRootMutex() {
    static std::mutex mutex;
    return mutex;
}

std::optional<fs::path>& repoRootValue() {
    static std::optional<fs::path> value;
    return value;
}

bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

Table decode(const std::string& text) {
    const nlohmann::json document = nlohmann::json::parse(text);
    Table table;
    // The document must hold a "table" object; each layout object maps row labels to objects of
    // cell-key strings.
    for (const auto& [layoutKey, rows] : asObject(document, "table").items()) {
        auto& layout = table[layoutKey];
        for (const auto& [label, cells] : asObject(rows, layoutKey).items()) {
            auto& row = layout[label];
            for (const auto& [cellKey, cell] : asObject(cells, label).items()) row[cellKey] = asString(cell, cellKey);
        }
    }
    return table;
}

/// A whole text as a 32-bit float, a leading "+" allowed; none for anything else.
std::optional<float> parseLevel(std::string_view text) {
    // from_chars accepts no leading plus, so one is stripped unless a second sign follows: "+3"
    // parses as 3, while "+-3" keeps its plus and fails.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool isUnity(std::string_view text) { return text == "u" || text == "U"; }

/// The text an override level stands for: no send at -200 dB or below and
/// for +inf, else the level printed with six significant digits.
std::string overrideText(float level) {
    // Such an override yields a text that is neither unity nor a number, so the cell's gain stays
    // 0; otherwise -3.5 becomes "-3.5" and is parsed back.
    if (level <= -200.0f || level == INFINITY) return {};
    std::array<char, 48> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%g", static_cast<double>(level));
    return buffer.data();
}

bool isLfePairLabel(std::string_view label) { return label == "LFE1" || label == "LFE2"; }

// Counts LFE1 and LFE2 labels; the pair rule in `matrix` applies only when exactly two are found.
std::size_t lfePairs(const SpeakerLayout& layout) {
    return static_cast<std::size_t>(std::count_if(layout.speakers.begin(), layout.speakers.end(),
                                                  [](const Speaker& s) { return isLfePairLabel(s.label); }));
}

template <typename Map>
const typename Map::mapped_type* find(const Map& map, const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<fs::path> repoRootForTests() {
    std::lock_guard guard(repoRootMutex());
    return repoRootValue();
}

void setRepoRootForTests(std::optional<fs::path> folder) {
    std::lock_guard guard(repoRootMutex());
    repoRootValue() = std::move(folder);
}

std::optional<fs::path> locateTableURL() {
    const fs::path bundled = platform::Paths::resources() / resourceFileName;
    if (isFile(bundled)) return bundled;
    std::error_code error;
    // value_or evaluates current_path even when a root is set; if that fails, the error code
    // leaves an empty path and the checkout path becomes relative.
    const fs::path root = repoRootForTests().value_or(fs::current_path(error));
    const fs::path checkout = root / "Resources" / resourceFileName;
    if (isFile(checkout)) return checkout;
    return std::nullopt;
}

Table load(const std::optional<fs::path>& file) {
    if (!file) {
        platform::systemLog(kNotFound);
        return {};
    }
    std::string text;
    try {
        text = platform::readRegularFileOrThrow(*file);
    } catch (const std::exception&) {
        platform::systemLog(kNotFound);
        return {};
    }
    try {
        return decode(text);
    } catch (const std::exception& failure) {
        // A decoding exception is logged with the file path and its reason, then treated like a
        // missing file.
        platform::systemLog("DolbyDownmixTable: failed to decode table at " + file->string() + ": " + failure.what());
        platform::systemLog(kNotFound);
        return {};
    }
}

LazyTable::LazyTable(std::function<std::optional<fs::path>()> locate) : locate_(std::move(locate)) {}

const Table& LazyTable::table() {
    // call_once runs locate and load once per LazyTable, even with concurrent callers; later calls
    // return the cached table, including an empty one after a failure.
    std::call_once(once_, [this] { table_ = load(locate_()); });
    return table_;
}

const Table& raw() {
    static LazyTable shared(locateTableURL);
    return shared.table();
}

std::string tableLayoutName(std::string_view layoutName) {
    static const std::map<std::string_view, std::string_view> keys{
        {"2.0", "Stereo"},   {"4.0", "Quad"},     {"5.1", "Surround 5.1"}, {"7.1", "Surround 7.1"},
        {"7.1.4", "7.1.4"}, {"9.1.4", "9.1.4"}, {"9.1.6", "9.1.6"},        {"9.2.6", "9.1.6"},
    };
    const auto it = keys.find(layoutName);
    return std::string(it == keys.end() ? layoutName : it->second);
}

std::string tableLabel(std::string_view label, std::string_view layoutName) {
    if (layoutName == "9.2.6" && isLfePairLabel(label)) return "LFE";
    static constexpr std::array<std::string_view, 5> sevenBed{"7.1", "7.1.4", "9.1.4", "9.1.6", "9.2.6"};
    // Layouts with rear surrounds name their side pair Lss/Rss and rear pair Lsr/Rsr in the table;
    // the Ls and Rs of 5.1 keep their names.
    if (std::find(sevenBed.begin(), sevenBed.end(), layoutName) != sevenBed.end()) {
        if (label == "Ls") return "Lss";
        if (label == "Rs") return "Rss";
        if (label == "Lrs") return "Lsr";
        if (label == "Rrs") return "Rsr";
    }
    return std::string(label);
}

Matrix matrix(const SpeakerLayout& inputLayout, const SpeakerLayout& outputLayout, const RendererProfile& profile) {
    return matrix(raw(), inputLayout, outputLayout, profile);
}

Matrix matrix(const Table& table, const SpeakerLayout& inputLayout, const SpeakerLayout& outputLayout,
              const RendererProfile& profile) {
    const std::string inKey = tableLayoutName(inputLayout.name);
    const std::string outKey = tableLayoutName(outputLayout.name);
    const auto& outSpeakers = outputLayout.speakers;
    const bool outHasLFE =
        std::any_of(outSpeakers.begin(), outSpeakers.end(), [](const Speaker& s) { return s.layer == SpeakerLayer::lfe; });
    // Rows are input speakers and columns output speakers; any pair without a cell keeps gain 0.
    Matrix result(inputLayout.speakers.size(), std::vector<float>(outSpeakers.size(), 0.0f));
    const auto* entry = find(table, inKey);
    const bool inPaired = lfePairs(inputLayout) == 2, outPaired = lfePairs(outputLayout) == 2;

    std::vector<std::string> outLabels;
    for (const Speaker& speaker : outSpeakers) outLabels.push_back(tableLabel(speaker.label, outputLayout.name));

    for (std::size_t i = 0; i < inputLayout.speakers.size(); ++i) {
        const std::string& ownInLabel = inputLayout.speakers[i].label;
        const std::string inLabel = tableLabel(ownInLabel, inputLayout.name);
        // Override rows are keyed by table layout and label, e.g. Ls of 7.1 as "Surround 7.1|Lss",
        // and their cells like "Stereo|L"; a cell the override row lacks still comes from the
        // table.
        const auto* overrideRow = find(profile.overrides, inKey + "|" + inLabel);
        const auto* tableRow = entry ? find(*entry, inLabel) : nullptr;
        for (std::size_t o = 0; o < outSpeakers.size(); ++o) {
            const std::string& outLabel = outLabels[o];
            const std::string cellKey = outKey + "|" + outLabel;
            std::optional<std::string> text;
            if (const float* level = overrideRow ? find(*overrideRow, cellKey) : nullptr) {
                text = overrideText(*level);
            } else if (const std::string* cell = tableRow ? find(*tableRow, cellKey) : nullptr) {
                text = *cell;
            }

            // Example: a level of -6 gives 10^(-6/20) ≈ 0.501, and "u" or "U" gives unity.
            float gain = 0.0f;
            if (text && isUnity(*text)) {
                gain = 1.0f;
            } else if (const auto level = text ? parseLevel(*text) : std::nullopt) {
                // In direct LFE mode, an LFE row's cell toward L or R that parses as a number is
                // sent at unity when the output has no LFE speaker.
                const bool directLFE = profile.lfeMode == LFEMode::direct && inLabel == "LFE" &&
                                       (outLabel == "L" || outLabel == "R") && !outHasLFE;
                // A level that is no number (or +inf) would put NaN or inf into a mix: no send.
                gain = directLFE ? 1.0f : (std::isfinite(*level) ? std::pow(10.0f, *level / 20.0f) : 0.0f);
            }
            // In 9.2.6 both LFE1 and LFE2 read the single LFE row, so each is cut by 3 dB on the
            // way in and again on the way out: a unity LFE-to-LFE cell between two 9.2.6 layouts
            // gives 0.708 × 0.708 ≈ 0.501.
            if (inPaired && isLfePairLabel(ownInLabel)) gain *= kMinus3dB;
            if (outPaired && isLfePairLabel(outSpeakers[o].label)) gain *= kMinus3dB;
            result[i][o] = gain;
        }
    }
    return result;
}

}  // namespace zevro::DolbyDownmixTable
