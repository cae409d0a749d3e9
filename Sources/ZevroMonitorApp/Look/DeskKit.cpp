/*
 * Loads and caches desk kit artwork. A kit folder under the kit root holds a JSON manifest,
 * optionally merged with an accent overlay from an accent-<name> subfolder, that names PNG images;
 * these are decoded and assembled into a DeskKit. named is the entry point. It looks the id|accent
 * key up in a byte-bounded kit cache and remembers failed keys, so each failure is logged once. A
 * failed accent falls back to the default one, and a kit is cached only when the desk layout also
 * loads. Decoded images are shared across kits through a weak table keyed by canonical path, and
 * each kit cuts cap, knob and knurl frames from its pictures on demand, caching each cut on
 * itself.
 */
#include "ZevroMonitorApp/Look/DeskKit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "ZevroMonitorApp/Look/BoundedKitCache.h"
#include "ZevroMonitorApp/Look/DeskLayout.h"
#include "ZevroMonitorApp/Look/LookJson.h"
#include "ZevroMonitorApp/Look/LookResources.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace zevro {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::ui::Color;
using platform::ui::Image;
using platform::ui::Rect;

namespace {

// Process-wide state behind the static members. byID charges each kit its decodedBytes against
// decodedByteBudget. missingLogged holds id|accent keys that failed, so named neither reloads nor
// relogs them. setSearchRootOverride clears both.
struct Caches {
    BoundedKitCache<DeskKit> byID{DeskKit::decodedByteBudget, [](const DeskKit& kit) { return kit.decodedBytes(); }};
    std::set<std::string, std::less<>> missingLogged;
    std::optional<fs::path> searchRootOverride;
    // Decoded images by path, held weakly so kits of several accents share them.
    std::unordered_map<std::string, std::weak_ptr<Image>> decoded;
};

Caches& caches() {
    static Caches shared;
    return shared;
}

std::string raw(DeskAccent accent) { return std::string(platform::toString(accent)); }

// For example, id "x" with the teal accent gives "x|teal".
std::string keyFor(std::string_view id, DeskAccent accent) { return std::string(id) + "|" + raw(accent); }

std::optional<json> readObject(const fs::path& file) {
    auto document = LookJson::readFile(file);
    if (!document || !document->is_object()) return std::nullopt;
    return document;
}

// A missing key uses the fallback. Values are clamped to ±1,000,000 before narrowing to int, so
// 5,000,000,000 becomes 1,000,000.
int intOr(const json& object, const char* key, std::int64_t fallback) {
    return static_cast<int>(std::clamp<std::int64_t>(LookJson::integer(object, key).value_or(fallback), -1'000'000,
                                                     1'000'000));
}

// The cache key is the canonical path, or the lexically normal one when canonicalising fails, so
// two spellings of one file share a decoded image. Entries are weak: once no kit holds an image,
// it is decoded again on next use, and its expired entry is overwritten then.
std::shared_ptr<Image> decode(const fs::path& file) {
    std::error_code error;
    fs::path standard = fs::weakly_canonical(file, error);
    if (error) standard = file.lexically_normal();
    auto& table = caches().decoded;
    if (const auto found = table.find(standard.string()); found != table.end())
        if (auto image = found->second.lock()) return image;
    auto image = Image::fromPNG(file);
    if (!image) {
        LookResources::logError("DeskKit: missing or unreadable image " + file.string());
        return nullptr;
    }
    table[standard.string()] = image;
    return image;
}

// The pixels of `picture` under `wanted` (pixels), sized in points; none
// when the overlap is empty or a pixel or less wide or tall.
std::shared_ptr<Image> cutOut(const Image& picture, const Rect& wanted, double pxPerPt) {
    const auto [w, h] = picture.pixelSize();
    const Rect cut = wanted.standardized().intersection(Rect(0, 0, w, h));
    if (cut.isEmpty() || cut.width() <= 1 || cut.height() <= 1) return nullptr;
    // The wanted rect is first clipped to the picture's pixel bounds, then its fractional edges
    // are widened outward to whole pixels. For example, 10.4…20.6 crops pixels 10…21, 11 wide. At
    // pxPerPt 2 those 11 px are sized as 5.5 pt.
    const int x0 = static_cast<int>(std::floor(cut.minX())), y0 = static_cast<int>(std::floor(cut.minY()));
    const int x1 = static_cast<int>(std::ceil(cut.maxX())), y1 = static_cast<int>(std::ceil(cut.maxY()));
    auto image = picture.cropped(x0, y0, x1 - x0, y1 - y0);
    return image ? image->withSize({(x1 - x0) / pxPerPt, (y1 - y0) / pxPerPt}) : nullptr;
}

// Square cell `frame` of a film laid out row by row from the top left.
std::shared_ptr<Image> cell(const Image& film, double sidePt, double pxPerPt, int cols, int frame) {
    // Frames run left to right, then down. With 16 columns, frame 17 is column 1 of row 1, at
    // pixel origin (side, side). Columns below 1 count as 1, so the modulo and division never see
    // zero.
    const double side = sidePt * pxPerPt;
    const int c = std::max(cols, 1);
    return cutOut(film, Rect(side * (frame % c), side * (frame / c), side, side), pxPerPt);
}

}  // namespace

struct DeskKit::Loader {
    // The kit manifest with the accent's overlay merged in, and which file
    // names come from the accent folder.
    static bool mergeAccent(json& manifest, const fs::path& kitFolder, DeskAccent accent,
                            std::set<std::string>& accentFiles) {
        // The overlay must name its own accent, caps_lit, an led object, body, knurl and pointer.
        // The base manifest must already have a knob object with a body. Otherwise the accent is
        // rejected and, through load, the whole kit. These checks run before any edit.
        const auto overlay = readObject(kitFolder / ("accent-" + raw(accent)) / "manifest.json");
        if (!overlay) return false;
        const auto caps = LookJson::string(*overlay, "caps_lit");
        const json* led = LookJson::member(*overlay, "led");
        const auto body = LookJson::string(*overlay, "body");
        const auto knurl = LookJson::string(*overlay, "knurl");
        const auto pointer = LookJson::string(*overlay, "pointer");
        json* knob = manifest.contains("knob") ? &manifest["knob"] : nullptr;
        if (LookJson::string(*overlay, "accent") != raw(accent) || !caps || !led || !led->is_object() || !body ||
            !knurl || !pointer || !knob || !knob->is_object() || !knob->contains("body"))
            return false;
        // caps_lit and the three knob layers are replaced outright. led and colors are merged key
        // by key with the overlay winning, so base entries the overlay does not mention survive.
        manifest["caps_lit"] = *caps;
        json mergedLed = manifest.contains("led") && manifest["led"].is_object() ? manifest["led"] : json::object();
        for (const auto& [key, value] : led->items()) mergedLed[key] = value;
        manifest["led"] = mergedLed;
        (*knob)["body"] = *body;
        (*knob)["knurl"] = *knurl;
        (*knob)["pointer"] = *pointer;
        json colors = manifest.contains("colors") && manifest["colors"].is_object() ? manifest["colors"] : json::object();
        if (const json* accentColors = LookJson::member(*overlay, "colors"); accentColors && accentColors->is_object())
            for (const auto& [key, value] : accentColors->items()) colors[key] = value;
        manifest["colors"] = colors;
        // These names are later read from the accent folder; every other file still comes from the
        // kit folder.
        for (const auto& name : manifestFiles(*overlay)) accentFiles.insert(name);
        return true;
    }

    // Requires a manifest object with pxPerPt. A non-default accent must also merge, or no kit is
    // made.
    static std::shared_ptr<DeskKit> load(std::string_view id, DeskAccent accent) {
        const auto folder = kitDirectory(id);
        if (!folder) return nullptr;
        auto manifest = readObject(*folder / "manifest.json");
        if (!manifest) return nullptr;
        const auto pxPerPt = LookJson::number(*manifest, "pxPerPt");
        if (!pxPerPt) return nullptr;
        std::set<std::string> accentFiles;
        if (accent != DeskAccent::default_ && !mergeAccent(*manifest, *folder, accent, accentFiles)) return nullptr;
        const fs::path accentFolder = *folder / ("accent-" + raw(accent));

        std::map<std::string, std::shared_ptr<Image>> images;
        // Every named file must decode, or the whole kit fails. imageOf reads only this map, and a
        // name that is not in it yields null.
        for (const auto& name : manifestFiles(*manifest)) {
            auto image = decode((accentFiles.count(name) ? accentFolder : *folder) / name);
            if (!image) return nullptr;
            images[name] = image;
        }
        const auto imageOf = [&](const json& object, const char* key) -> std::shared_ptr<Image> {
            const auto name = LookJson::string(object, key);
            return name ? images[*name] : nullptr;
        };

        std::shared_ptr<DeskKit> kit(new DeskKit());
        kit->id_ = std::string(id);
        kit->accent_ = accent;
        kit->pxPerPt_ = *pxPerPt;
        kit->backplate_ = imageOf(*manifest, "backplate");
        // The flat caps_idle, caps_lit and caps_pressed keys win. Only when none of them names an
        // image is the nested caps object, keyed by state name, read.
        for (const auto& [key, state] : {std::pair{"caps_idle", CapState::idle}, std::pair{"caps_lit", CapState::lit},
                                          std::pair{"caps_pressed", CapState::pressed}})
            if (auto picture = imageOf(*manifest, key)) kit->caps_[state] = picture;
        if (kit->caps_.empty())
            if (const json* caps = LookJson::member(*manifest, "caps"); caps && caps->is_object())
                for (const CapState state : platform::allCases<CapState>())
                    if (auto picture = imageOf(*caps, std::string(platform::toString(state)).c_str()))
                        kit->caps_[state] = picture;
        if (const json* knob = LookJson::member(*manifest, "knob"); knob && knob->is_object()) readKnob(*kit, *knob, imageOf);
        if (const json* led = LookJson::member(*manifest, "led"); led && led->is_object()) {
            kit->ledOn_ = imageOf(*led, "file");
            kit->ledSizePt_ = LookJson::number(*led, "sizePt").value_or(0);
        }
        kit->leds_ = readLEDs(LookJson::member(*manifest, "leds"));
        if (const json* colors = LookJson::member(*manifest, "colors"); colors && colors->is_object())
            for (const auto& [name, value] : colors->items())
                if (value.is_string())
                    if (auto color = colorValue(value.get<std::string>())) kit->colors_.emplace(name, *color);

        // A kit is usable only with a backplate, all three cap states, a knob (single film or
        // layers) and an LED image. LED centres and colours are optional.
        const bool complete = kit->backplate_ && kit->caps_.size() == 3 && (kit->knob_ || kit->knobLayers_) && kit->ledOn_;
        return complete ? kit : nullptr;
    }

    template <class ImageOf>
    static void readKnob(DeskKit& kit, const json& knob, const ImageOf& imageOf) {
        // file, frames, cols and cellPt describe a single-film knob. They are read for layered
        // knobs too, where knob_ may stay null.
        kit.knob_ = imageOf(knob, "file");
        const int frames = intOr(knob, "frames", 0);
        const int cols = intOr(knob, "cols", 1);
        kit.knobCellPt_ = LookJson::number(knob, "cellPt").value_or(0);
        if (const auto centre = LookJson::numbers(LookJson::member(knob, "centerPt"), 2))
            kit.knobCenter_ = {(*centre)[0], (*centre)[1]};
        auto body = imageOf(knob, "body");
        auto knurl = imageOf(knob, "knurl");
        auto pointer = imageOf(knob, "pointer");
        // With all three layer images, the pointer film sets the frame count and columns (defaults
        // 128 and 16), and knurlCols defaults to knurlFrames, giving one row. Otherwise the
        // manifest's frames and cols are used.
        if (body && knurl && pointer) {
            KnobLayers layers;
            layers.body = body;
            layers.knurl = knurl;
            layers.pointer = pointer;
            layers.knurlFrames = intOr(knob, "knurlFrames", 0);
            layers.knurlCols = intOr(knob, "knurlCols", layers.knurlFrames);
            layers.knurlPeriodDeg = LookJson::number(knob, "knurlPeriodDeg").value_or(7.5);
            layers.knurlRefDeg = LookJson::number(knob, "knurlRefDeg").value_or(90);
            layers.pointerCols = intOr(knob, "pointerCols", 16);
            layers.pointerCellPt = LookJson::number(knob, "pointerCellPt").value_or(kit.knobCellPt_);
            kit.knobFrames_ = intOr(knob, "pointerFrames", 128);
            kit.knobCols_ = layers.pointerCols;
            kit.knobLayers_ = layers;
        } else {
            kit.knobFrames_ = frames;
            kit.knobCols_ = cols;
        }
    }

    // Accepts a list made entirely of [x, y] pairs, or entirely of {x, y} objects. A mixed list
    // yields no centres, and entries lacking a coordinate are skipped.
    static std::vector<LEDCenter> readLEDs(const json* leds) {
        std::vector<LEDCenter> centres;
        if (!leds || !leds->is_array()) return centres;
        const bool arrays = std::all_of(leds->begin(), leds->end(), [](const json& item) { return item.is_array(); });
        const bool objects = std::all_of(leds->begin(), leds->end(), [](const json& item) { return item.is_object(); });
        for (const json& item : *leds) {
            if (arrays) {
                if (const auto xy = LookJson::numbers(&item, 2)) centres.push_back({(*xy)[0], (*xy)[1]});
            } else if (objects) {
                const auto x = LookJson::number(item, "x");
                const auto y = LookJson::number(item, "y");
                if (x && y) centres.push_back({*x, *y});
            }
        }
        return centres;
    }
};

std::shared_ptr<DeskKit> DeskKit::named(std::string_view id, DeskAccent accent) {
    Caches& c = caches();
    const std::string key = keyFor(id, accent);
    if (auto found = c.byID.find(key)) return found;
    // A key that failed before is not retried. A failed accent goes straight to the default kit,
    // and a failed default gives none.
    if (c.missingLogged.count(key)) return accent == DeskAccent::default_ ? nullptr : named(id, DeskAccent::default_);
    // Before loading an accent, cached kits of this id's other non-default accents are dropped.
    // Per id, the cache then holds at most the default kit and one accent.
    if (accent != DeskAccent::default_)
        for (const DeskAccent other : platform::allCases<DeskAccent>())
            if (other != DeskAccent::default_ && other != accent) c.byID.erase(keyFor(id, other));
    auto kit = Loader::load(id, accent);
    if (!kit) {
        c.missingLogged.insert(key);
        if (accent != DeskAccent::default_) {
            LookResources::logError("DeskKit: accent '" + raw(accent) + "' of '" + std::string(id) +
                                    "' failed to load — the desk keeps its default colour");
            return named(id, DeskAccent::default_);
        }
        LookResources::logError("DeskKit: failed to load '" + std::string(id) +
                                "' — main window falls back to card layout");
        return nullptr;
    }
    // A kit that loads is still refused when the desk layout is missing. Its key is marked failed
    // until setSearchRootOverride clears the marks.
    if (!DeskLayout::load()) {
        LookResources::logError("DeskKit: desk-v3.json not found — main window falls back to card layout");
        c.missingLogged.insert(key);
        return nullptr;
    }
    c.byID.insert(key, kit);
    return kit;
}

std::shared_ptr<DeskKit> DeskKit::current() {
    const auto desk = Theme::current().desk;
    if (!desk || desk->empty()) return nullptr;
    return named(*desk, Theme::accent());
}

// Clearing both maps makes the next named call load again from the new root, including kits that
// failed before.
void DeskKit::setSearchRootOverride(std::optional<fs::path> root) {
    Caches& c = caches();
    c.searchRootOverride = std::move(root);
    c.byID.clear();
    c.missingLogged.clear();
}

const std::optional<fs::path>& DeskKit::searchRootOverride() { return caches().searchRootOverride; }

std::optional<fs::path> DeskKit::root() {
    if (caches().searchRootOverride) return caches().searchRootOverride;
    return LookResources::find("RenderKits", 5);
}

std::optional<fs::path> DeskKit::kitDirectory(std::string_view id) {
    const auto base = root();
    if (!base) return std::nullopt;
    return *base / std::string(id);
}

std::optional<fs::path> DeskKit::accentDirectory(std::string_view id, DeskAccent accent) {
    const auto kit = kitDirectory(id);
    if (!kit) return std::nullopt;
    return *kit / ("accent-" + raw(accent));
}

// The top-level body, knurl and pointer keys are those an accent overlay uses, so the same list
// serves both manifests.
std::vector<std::string> DeskKit::manifestFiles(const json& manifest) {
    std::vector<std::string> files;
    const auto add = [&](const json* object, const char* key) {
        if (!object || !object->is_object()) return;
        if (auto name = LookJson::string(*object, key)) files.push_back(*name);
    };
    for (const char* key : {"backplate", "caps_idle", "caps_lit", "caps_pressed"}) add(&manifest, key);
    for (const char* key : {"idle", "lit", "pressed"}) add(LookJson::member(manifest, "caps"), key);
    for (const char* key : {"file", "body", "knurl", "pointer"}) add(LookJson::member(manifest, "knob"), key);
    for (const char* key : {"body", "knurl", "pointer"}) add(&manifest, key);
    add(LookJson::member(manifest, "led"), "file");
    return files;
}

// Only spaces are trimmed, and from_chars must consume every remaining character. "#1A2B3C" gives
// red 26/255 ≈ 0.10, green 43/255 ≈ 0.17 and blue 60/255 ≈ 0.24. A value wider than 24 bits keeps
// only its low 24, and one over 32 bits fails.
std::optional<Color> DeskKit::colorValue(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return Color::srgb(((value >> 16) & 0xFF) / 255.0, ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0, 1);
}

std::size_t DeskKit::cachedDecodedBytes() { return caches().byID.totalBytes(); }

std::vector<std::string> DeskKit::cachedKeys() {
    std::vector<std::string> keys;
    for (const auto& [key, kit] : caches().byID.kits()) keys.push_back(key);
    return keys;
}

std::optional<Color> DeskKit::color(std::string_view name) const {
    const auto found = colors_.find(name);
    return found == colors_.end() ? std::nullopt : std::optional<Color>(found->second);
}

std::string DeskKit::cacheKey() const { return keyFor(id_, accent_); }

// An image reached through two fields is counted once. Images shared with other kits through the
// decoded table are counted in each kit.
std::size_t DeskKit::decodedBytes() const {
    std::set<const Image*> counted;
    std::size_t total = 0;
    const auto add = [&](const std::shared_ptr<Image>& image) {
        if (image && counted.insert(image.get()).second) total += image->decodedBytes();
    };
    add(backplate_);
    for (const auto& [state, picture] : caps_) add(picture);
    add(knob_);
    if (knobLayers_) {
        add(knobLayers_->body);
        add(knobLayers_->knurl);
        add(knobLayers_->pointer);
    }
    add(ledOn_);
    return total;
}

std::shared_ptr<Image> DeskKit::cap(CapState state, const Rect& rect) {
    const auto fmt = [](double v) {
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (!s.empty() && s.back() == '.') s.pop_back();
        return s;
    };
    // For example, lit at (12, 30.5) with size 6 × 6 gives "lit|12,30.5,6,6". std::to_string
    // prints six decimals, so rects differing below that share a key.
    const std::string key = std::string(platform::toString(state)) + "|" + fmt(rect.minX()) + "," + fmt(rect.minY()) +
                            "," + fmt(rect.width()) + "," + fmt(rect.height());
    if (const auto found = capCache_.find(key); found != capCache_.end()) return found->second;
    const auto picture = caps_.find(state);
    if (picture == caps_.end()) return nullptr;
    const Rect scaled(rect.minX() * pxPerPt_, rect.minY() * pxPerPt_, rect.width() * pxPerPt_, rect.height() * pxPerPt_);
    // Failed cuts are not cached, so a rect outside the picture is cut again on every call.
    auto image = cutOut(*picture->second, scaled, pxPerPt_);
    if (!image) return nullptr;
    capCache_[key] = image;
    return image;
}

int DeskKit::knobFrame(double position) const {
    if (knobFrames_ <= 0) return 0;
    const double p = std::isnan(position) ? 0 : std::clamp(position, 0.0, 1.0);
    // NaN counts as 0, and the position is clamped, then rounded to the nearest frame. With 128
    // frames, 0.5 gives lround(63.5) = 64.
    return std::min(static_cast<int>(std::lround(p * (knobFrames_ - 1))), knobFrames_ - 1);
}

std::shared_ptr<Image> DeskKit::knobImage(int frame) {
    // The frame is clamped before the cache lookup, so out-of-range requests share the end frames'
    // entries. Layered knobs use the pointer film with its cell size and columns; others use the
    // single knob film.
    const int f = std::max(0, std::min(frame, knobFrames_ - 1));
    if (const auto found = knobCache_.find(f); found != knobCache_.end()) return found->second;
    const Image* film = knobLayers_ ? knobLayers_->pointer.get() : knob_.get();
    if (!film) return nullptr;
    const double side = knobLayers_ ? knobLayers_->pointerCellPt : knobCellPt_;
    const int cols = knobLayers_ ? knobLayers_->pointerCols : knobCols_;
    auto image = cell(*film, side, pxPerPt_, cols, f);
    if (image) knobCache_[f] = image;
    return image;
}

int DeskKit::knurlIndex(double position) const {
    if (!knobLayers_ || knobLayers_->knurlFrames <= 0) return 0;
    const double p = std::isnan(position) ? 0 : std::clamp(position, 0.0, 1.0);
    // The knob sweeps 270°, from 225° at position 0 down to −45° at 1. The angle relative to
    // knurlRefDeg is wrapped into one period and mapped to the nearest frame. With period 7.5, ref
    // 90 and 8 frames, position 0.01 gives 222.3, then 132.3 mod 7.5 = 4.8, then 4.8 / 0.9375 ≈
    // 5.12, which is frame 5.
    const double angle = 225 - 270 * p;
    const double period = knobLayers_->knurlPeriodDeg;
    if (!(period > 0)) return 0;
    double a = std::fmod(angle - knobLayers_->knurlRefDeg, period);
    if (a < 0) a += period;
    const int frames = knobLayers_->knurlFrames;
    const long index = std::lround(a / (period / frames));
    // Rounding can reach frames itself (for example a = 7.4 gives 8 with 8 frames). The double
    // modulo folds that back to 0.
    return static_cast<int>(((index % frames) + frames) % frames);
}

std::shared_ptr<Image> DeskKit::knurlImage(int index) {
    if (!knobLayers_) return nullptr;
    const int i = std::max(0, std::min(index, knobLayers_->knurlFrames - 1));
    if (const auto found = knurlCache_.find(i); found != knurlCache_.end()) return found->second;
    // The knurl cell is sized by knobCellPt_, not by pointerCellPt. The index is clamped to the
    // knurl frame count before the lookup.
    auto image = cell(*knobLayers_->knurl, knobCellPt_, pxPerPt_, knobLayers_->knurlCols, i);
    if (image) knurlCache_[i] = image;
    return image;
}

}  // namespace zevro
