#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zevro {

struct RendererProfile;
struct SpeakerLayout;

/// The downmix coefficients of the resource "dolby-downmix-default.json":
/// input layout key → input speaker label → "<output layout key>|<output
/// label>" → cell text ("u", a level in dB, "-inf" or empty).
namespace DolbyDownmixTable {

using Table = std::map<std::string, std::map<std::string, std::map<std::string, std::string>>>;
/// One row per input speaker, one column per output speaker, in layout order.
using Matrix = std::vector<std::vector<float>>;

inline constexpr std::string_view resourceFileName = "dolby-downmix-default.json";

/// The process's table: loaded on first use, from any thread, exactly once;
/// empty (with a warning line) when the file is missing or unreadable.
const Table& raw();

/// The resource folder's file, else "Resources/dolby-downmix-default.json"
/// under `repoRootForTests` or the current folder (a build or source tree);
/// none when neither exists.
std::optional<std::filesystem::path> locateTableURL();
/// Set, if at all, before the first use of `raw`.
void setRepoRootForTests(std::optional<std::filesystem::path> folder);
std::optional<std::filesystem::path> repoRootForTests();

/// Reads and decodes one file, logging the lines `raw` logs; empty on failure.
Table load(const std::optional<std::filesystem::path>& file);

/// Loads once, on first use, the file a locator names.
class LazyTable {
public:
    explicit LazyTable(std::function<std::optional<std::filesystem::path>()> locate);
    const Table& table();

private:
    std::function<std::optional<std::filesystem::path>()> locate_;
    std::once_flag once_;
    Table table_;
};

/// "Stereo" for "2.0", "Quad", "Surround 5.1", "Surround 7.1"; "9.1.6" for
/// "9.2.6"; any other name unchanged.
std::string tableLayoutName(std::string_view layoutName);
/// The label the table uses for a speaker: "LFE" for both LFEs of "9.2.6";
/// "Lss", "Rss", "Lsr", "Rsr" for the surrounds of the 7-bed layouts.
std::string tableLabel(std::string_view label, std::string_view layoutName);

/// The gains from each input speaker to each output speaker under a profile:
/// its overrides win cell by cell, and its Direct LFE mode plays the input
/// LFE at unity on L and R of an output without LFE speaker.
Matrix matrix(const SpeakerLayout& inputLayout, const SpeakerLayout& outputLayout, const RendererProfile& profile);
Matrix matrix(const Table& table, const SpeakerLayout& inputLayout, const SpeakerLayout& outputLayout,
              const RendererProfile& profile);

}  // namespace DolbyDownmixTable
}  // namespace zevro
