/*
 * Loads bitmap kits from folders of PNGs, each described by a manifest.json, and draws their
 * parts. named() looks up a byte-bounded cache first, then loads through Loader, which decodes the
 * manifest and loads every part. Any failing part rejects the whole kit, and failed ids are
 * remembered. drawTinted builds tinted images from a part's luma and gloss passes and keeps them
 * in a cache that evicts in insertion order. bakedCheck converts a view rectangle to top-down
 * content coordinates and asks whether the kit's backplate already shows that control. All caches
 * live in one shared struct used on the main thread only.
 */
#include "ZevroMonitorApp/Look/RenderKit.h"

#include <cmath>
#include <fstream>
#include <list>
#include <set>
#include <sstream>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "Platform/UI/Bitmap.h"
#include "Platform/UI/GraphicsContext.h"
#include "Platform/UI/View.h"
#include "Platform/UI/Window.h"
#include "ZevroMonitorApp/Look/BoundedKitCache.h"
#include "ZevroMonitorApp/Look/LookResources.h"
#include "ZevroMonitorApp/Look/Theme.h"

namespace zevro {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::ui::Bitmap;
using platform::ui::Color;
using platform::ui::Compositing;
using platform::ui::GraphicsContext;
using platform::ui::Image;
using platform::ui::Rect;
using platform::ui::Size;

namespace {

// A manifest that does not have the shape of the format.
struct Undecodable {};

// member, number and text throw Undecodable on a missing key or wrong type, so decoding code can
// read the manifest straight through. decodeManifest catches it.
const json& member(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) throw Undecodable{};
    return *found;
}

double number(const json& value) {
    if (!value.is_number()) throw Undecodable{};
    return value.get<double>();
}

std::string text(const json& value) {
    if (!value.is_string()) throw Undecodable{};
    return value.get<std::string>();
}

// The first `count` numbers of an array; a shorter array is refused.
std::vector<double> leadingNumbers(const json& value, std::size_t count) {
    if (!value.is_array() || value.size() < count) throw Undecodable{};
    std::vector<double> numbers;
    for (const json& element : value) numbers.push_back(number(element));
    numbers.resize(count);
    return numbers;
}

// The decoded form of one part. The passes become two flags, and glassInset is empty when the key
// is absent or null.
struct PartSpec {
    std::string kind;
    Size size;
    RenderKit::Insets insets;
    double outset = 0;
    bool luma = false, gloss = false;
    std::optional<double> glassInset;
};

struct BackplateSpec {
    std::string file;
    Size sizePt;
    std::vector<RenderKit::BakedRect> baked;
};

struct Manifest {
    std::string kit;
    double pxPerPt = 1;
    std::map<std::string, PartSpec> parts;
    std::optional<BackplateSpec> backplate;
};

PartSpec decodePart(const json& spec) {
    if (!spec.is_object()) throw Undecodable{};
    PartSpec part;
    part.kind = text(member(spec, "kind"));
    const auto size = leadingNumbers(member(spec, "size"), 2);
    part.size = {size[0], size[1]};
    const auto insets = leadingNumbers(member(spec, "insets"), 4);
    part.insets = {insets[0], insets[1], insets[2], insets[3]};
    part.outset = number(member(spec, "outset"));
    // Passes other than "luma" and "gloss" are accepted and ignored, but every pass must be a
    // string.
    const json& passes = member(spec, "passes");
    if (!passes.is_array()) throw Undecodable{};
    for (const json& pass : passes) {
        const std::string name = text(pass);
        part.luma = part.luma || name == "luma";
        part.gloss = part.gloss || name == "gloss";
    }
    if (const auto glass = spec.find("glassInset"); glass != spec.end() && !glass->is_null())
        part.glassInset = number(*glass);
    return part;
}

BackplateSpec decodeBackplate(const json& spec) {
    if (!spec.is_object()) throw Undecodable{};
    BackplateSpec backplate;
    backplate.file = text(member(spec, "file"));
    const auto size = leadingNumbers(member(spec, "sizePt"), 2);
    backplate.sizePt = {size[0], size[1]};
    const json& baked = member(spec, "baked");
    if (!baked.is_array()) throw Undecodable{};
    for (const json& entry : baked) {
        if (!entry.is_object()) throw Undecodable{};
        const auto r = leadingNumbers(member(entry, "rect"), 4);
        backplate.baked.push_back({text(member(entry, "kind")), text(member(entry, "owner")), Rect(r[0], r[1], r[2], r[3])});
    }
    return backplate;
}

// Returns nothing for an unreadable file, malformed JSON, or a manifest of the wrong shape; it
// never throws.
std::optional<Manifest> decodeManifest(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream data;
    data << in.rdbuf();
    // The whole file is read into memory before parsing, so a read error is caught before the
    // parser sees partial data.
    if (in.bad()) return std::nullopt;
    try {
        const json root = json::parse(data.str());
        if (!root.is_object()) return std::nullopt;
        Manifest manifest;
        manifest.kit = text(member(root, "kit"));
        manifest.pxPerPt = number(member(root, "pxPerPt"));
        const json& parts = member(root, "parts");
        if (!parts.is_object()) return std::nullopt;
        // `parts` is a std::map, so parts are later loaded in name order whatever their order in
        // the file.
        for (const auto& [name, spec] : parts.items()) manifest.parts.emplace(name, decodePart(spec));
        if (const auto backplate = root.find("backplate"); backplate != root.end() && !backplate->is_null())
            manifest.backplate = decodeBackplate(*backplate);
        return manifest;
    } catch (const Undecodable&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

// Maps the three spellings from the manifest; any other kind gives nothing and makes loadPart
// refuse the part.
std::optional<RenderKit::SliceKind> sliceKind(std::string_view kind) {
    if (kind == "nine") return RenderKit::SliceKind::nine;
    if (kind == "three-vertical") return RenderKit::SliceKind::threeVertical;
    if (kind == "fixed") return RenderKit::SliceKind::fixed;
    return std::nullopt;
}

// Rounds a 0…1 channel to 0…255. Example: 0.5 gives 128, and two tints closer than half a step
// share a key.
long component255(double value) { return std::lround(value * 255); }

// The process-wide caches; main thread only.
struct Caches {
    // The outer optional records whether an override is set; the inner one holds its path.
    std::optional<std::optional<fs::path>> rootOverride;
    // Kits are bounded by their decoded bytes, each measured with RenderKit::decodedBytes.
    BoundedKitCache<const RenderKit> byID{RenderKit::decodedByteBudget,
                                          [](const RenderKit& kit) { return kit.decodedBytes(); }};
    // Ids that failed to load. They are not retried or logged again until the root override
    // changes.
    std::set<std::string, std::less<>> missingLogged;
    // Tinted images by tintKey. tintedOrder holds the same keys oldest first and is what eviction
    // uses.
    std::unordered_map<std::string, std::shared_ptr<Image>> tinted;
    std::list<std::string> tintedOrder;  // insertion order
};

Caches& caches() {
    static Caches shared;
    return shared;
}

// Draws `image` grown by the part's outset on every side. Example: outset 2 on a 20 × 20 rect
// draws 24 × 24 starting two points up and left.
void drawGrown(const Image& image, const RenderKit::Part& part, const Rect& rect, bool respectFlipped) {
    GraphicsContext* gc = GraphicsContext::current();
    if (!gc) return;
    gc->saveState();
    // The compositing is forced to source-over so that a mode left set by the caller doesn't
    // change how the bitmap blends.
    gc->setCompositing(Compositing::sourceOver);
    image.draw(rect.insetBy(-part.outset, -part.outset), 1, respectFlipped);
    gc->restoreState();
}

// Builds a tinted image from the part's luma pass; the part must have one. It returns nullptr when
// the pixel size comes out as zero.
std::shared_ptr<Image> compose(const RenderKit::Part& part, const Color& tint) {
    const double w = part.size.width, h = part.size.height;
    const int lumaWidth = part.luma->pixelSize().first;
    // The pixel density comes from the luma image, with 2 when the width is unknown. Example: a
    // 120-pixel luma for a 60-point part gives 2.
    const double scale = lumaWidth >= 1 && w > 0 ? lumaWidth / w : 2;
    const int pw = static_cast<int>(w * scale), ph = static_cast<int>(h * scale);
    if (pw <= 0 || ph <= 0) return nullptr;
    Bitmap bitmap(pw, ph, scale);
    {
        GraphicsContext context(bitmap, true);
        GraphicsContext::Scope scope(context);
        // Everything is drawn at point size into a bitmap scaled to the luma's density.
        const Rect all(0, 0, w, h);
        part.luma->draw(all, 1, true);
        // Multiplying by the opaque tint colours the grey luma; the tint's own alpha is not used
        // here.
        context.setCompositing(Compositing::multiply);
        context.setFill(Color::srgb(tint.red(), tint.green(), tint.blue(), 1));
        context.fillRect(all);
        // Destination-in with the luma again keeps only the luma's shape, clearing the tint
        // outside it.
        context.setCompositing(Compositing::destinationIn);
        part.luma->draw(all, 1, true);
        // Gloss is screened on last so its highlights stay bright over the tint.
        if (part.gloss) {
            context.setCompositing(Compositing::screen);
            part.gloss->draw(all, 1, true);
        }
    }
    return Image::fromBitmap(std::move(bitmap))->withSize(part.size);
}

}  // namespace

struct RenderKit::Loader {
    static std::shared_ptr<Image> image(const fs::path& file, Size size) {
        auto loaded = Image::fromPNG(file);
        return loaded ? loaded->withSize(size) : nullptr;
    }

    // Loads one part into `kit`. It returns false, after logging, when the main image is missing,
    // a listed pass fails to load, or the kind is unknown.
    static bool loadPart(RenderKit& kit, const fs::path& folder, const std::string& name, const PartSpec& spec) {
        Part part;
        const fs::path main = folder / (name + ".png");
        part.beauty = image(main, spec.size);
        if (!part.beauty) {
            LookResources::logError("RenderKit: missing or unreadable image " + main.string());
            return false;
        }
        if (spec.luma) part.luma = image(folder / (name + "_luma.png"), spec.size);
        if (spec.gloss) part.gloss = image(folder / (name + "_gloss.png"), spec.size);
        // A pass listed in the manifest must load. Otherwise drawTinted would fall back to the
        // untinted image without any message.
        for (const auto& [listed, loaded, pass] :
             {std::tuple{spec.luma, part.luma != nullptr, "luma"}, std::tuple{spec.gloss, part.gloss != nullptr, "gloss"}}) {
            if (listed && !loaded) {
                LookResources::logError("RenderKit: " + name + " lists '" + pass + "' but " + name + "_" + pass +
                                        ".png is missing/unreadable");
                return false;
            }
        }
        const auto kind = sliceKind(spec.kind);
        if (!kind) {
            LookResources::logError("RenderKit: " + name + " has unknown kind '" + spec.kind + "'");
            return false;
        }
        part.kind = *kind;
        part.size = spec.size;
        part.insets = spec.insets;
        part.outset = spec.outset;
        part.glassInset = spec.glassInset;
        kit.parts_.emplace(name, std::move(part));
        return true;
    }

    // Returns nothing when there is no root folder or no manifest, when decoding fails, or when
    // the manifest names another kit. A single part that fails rejects the whole kit.
    static std::shared_ptr<const RenderKit> load(const std::string& id) {
        const auto root = RenderKit::root();
        if (!root) return nullptr;
        const fs::path folder = *root / id;
        std::error_code error;
        if (!fs::is_regular_file(folder / "manifest.json", error)) return nullptr;
        const auto manifest = decodeManifest(folder / "manifest.json");
        if (!manifest) return nullptr;
        // The manifest's own id must match the folder that was asked for.
        if (manifest->kit != id) {
            LookResources::logError("RenderKit: manifest kit id mismatch (manifest=" + manifest->kit + ", requested=" +
                                    id + ")");
            return nullptr;
        }
        std::shared_ptr<RenderKit> kit(new RenderKit());
        kit->id_ = id;
        kit->pxPerPt_ = manifest->pxPerPt;
        for (const auto& [name, spec] : manifest->parts)
            if (!loadPart(*kit, folder, name, spec)) return nullptr;
        // Unlike parts, a missing backplate image is only logged. The kit still loads, and isBaked
        // then always answers false.
        if (const auto& backplate = manifest->backplate) {
            kit->backplate_ = Image::fromPNG(folder / backplate->file);
            if (kit->backplate_)
                kit->backplate_ = kit->backplate_->withSize(backplate->sizePt);
            else
                LookResources::logError("RenderKit: backplate file '" + backplate->file + "' missing or unreadable");
            kit->designSize_ = backplate->sizePt;
            kit->baked_ = backplate->baked;
        }
        return kit;
    }
};

// An override always wins over the search of look resources.
std::optional<fs::path> RenderKit::root() {
    if (caches().rootOverride) return *caches().rootOverride;
    return LookResources::find("RenderKits", 0);
}

// Passing nullopt removes the override. Any change clears every cache, because kits, failures and
// tinted images all depend on the root.
void RenderKit::setRootOverride(std::optional<fs::path> root) {
    Caches& c = caches();
    c.rootOverride = std::move(root);
    if (!*c.rootOverride) c.rootOverride.reset();
    c.byID.clear();
    c.missingLogged.clear();
    c.tinted.clear();
    c.tintedOrder.clear();
}

// Cache hits are returned at once. A known failure returns nullptr without touching the disk;
// otherwise the kit is loaded, then cached or marked missing.
std::shared_ptr<const RenderKit> RenderKit::named(std::string_view id) {
    Caches& c = caches();
    if (auto found = c.byID.find(id)) return found;
    if (c.missingLogged.count(id)) return nullptr;
    auto kit = Loader::load(std::string(id));
    if (!kit) {
        LookResources::logError("RenderKit: failed to load '" + std::string(id) + "' — falling back to vector drawing");
        c.missingLogged.emplace(id);
        return nullptr;
    }
    c.byID.insert(std::string(id), kit);
    return kit;
}

std::shared_ptr<const RenderKit> RenderKit::current() {
    const auto id = Theme::current().renderKit;
    if (!id || id->empty()) return nullptr;
    return named(*id);
}

// Answers whether the backplate already shows a control of `kind` at `rect`; it is false without a
// kit, backplate, window or content view.
bool RenderKit::bakedCheck(std::string_view kind, const platform::ui::View& view, const Rect& rect) {
    const auto kit = current();
    if (!kit || !kit->backplate()) return false;
    const platform::ui::Window* window = view.window();
    const auto content = window ? window->contentView() : nullptr;
    if (!content) return false;
    Rect inContent = content->convertFrom(rect, &view);
    // Baked rectangles are top-down, so a y-up content view's rect is flipped. Example: content
    // height 600 and a rect from y 80 to 100 gives minY 500.
    if (!content->isFlipped())
        inContent = Rect(inContent.minX(), content->bounds().height() - inContent.maxY(), inContent.width(),
                         inContent.height());
    return kit->isBaked(kind, inContent);
}

std::size_t RenderKit::tintedCacheCount() { return caches().tinted.size(); }

std::size_t RenderKit::cachedDecodedBytes() { return caches().byID.totalBytes(); }

const RenderKit::Part* RenderKit::part(std::string_view name) const {
    const auto found = parts_.find(name);
    return found == parts_.end() ? nullptr : &found->second;
}

// The backplate and every loaded pass count, and this is the size the kit cache charges against
// its budget.
std::size_t RenderKit::decodedBytes() const {
    std::size_t total = backplate_ ? backplate_->decodedBytes() : 0;
    for (const auto& [name, part] : parts_)
        for (const auto& image : {part.beauty, part.luma, part.gloss})
            if (image) total += image->decodedBytes();
    return total;
}

void RenderKit::draw(std::string_view name, const Rect& rect, bool respectFlipped) const {
    if (const Part* p = part(name)) drawGrown(*p->beauty, *p, rect, respectFlipped);
}

// The key holds the kit id, the part, and all four channels rounded to 0…255, alpha included, so
// equal-looking tints share one cached image.
std::string RenderKit::tintKey(std::string_view kitID, std::string_view part, const Color& tint) {
    const Color c = tint;
    std::string key(kitID);
    key += '|';
    key += part;
    key += '|';
    key += std::to_string(component255(c.red())) + ',' + std::to_string(component255(c.green())) + ',' +
           std::to_string(component255(c.blue())) + ',' + std::to_string(component255(c.alpha()));
    return key;
}

// Draws nothing for an unknown part. A part without luma, or one whose compose fails, draws its
// plain beauty image without tint.
void RenderKit::drawTinted(std::string_view name, const Rect& rect, const Color& tint, bool respectFlipped) const {
    const Part* p = part(name);
    if (!p) return;
    if (!p->luma) {
        drawGrown(*p->beauty, *p, rect, respectFlipped);
        return;
    }
    Caches& c = caches();
    const std::string key = tintKey(id_, name, tint);
    if (const auto found = c.tinted.find(key); found != c.tinted.end()) {
        drawGrown(*found->second, *p, rect, respectFlipped);
        return;
    }
    auto composite = compose(*p, tint);
    if (!composite) {
        drawGrown(*p->beauty, *p, rect, respectFlipped);
        return;
    }
    // When the cache is full, the oldest half of the entries is dropped in insertion order before
    // the new image is added.
    if (c.tinted.size() >= tintedCacheLimit) {
        for (std::size_t n = c.tinted.size() / 2; n > 0; --n) {
            c.tinted.erase(c.tintedOrder.front());
            c.tintedOrder.pop_front();
        }
    }
    c.tinted.emplace(key, composite);
    c.tintedOrder.push_back(key);
    drawGrown(*composite, *p, rect, respectFlipped);
}

// Matches when an entry of the same kind has all four edges within one point of `r`.
bool RenderKit::isBaked(std::string_view kind, const Rect& r) const {
    if (!backplate_) return false;
    const auto near = [](double a, double b) { return std::abs(a - b) <= 1; };
    for (const auto& entry : baked_) {
        if (entry.kind != kind) continue;
        const Rect& e = entry.rect;
        if (near(e.minX(), r.minX()) && near(e.minY(), r.minY()) && near(e.maxX(), r.maxX()) &&
            near(e.maxY(), r.maxY()))
            return true;
    }
    return false;
}

}  // namespace zevro
