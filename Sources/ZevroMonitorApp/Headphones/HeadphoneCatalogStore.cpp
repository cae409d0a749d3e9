/*
 * Builds the headphone catalogue in two stages. create reads the bundled AutoEq search list and
 * profile index on the calling thread and keeps only the entries whose id has a profile. It then
 * starts an OPRA parse elsewhere. Unless that load is cancelled, applyOpra runs on the main queue:
 * it puts the OPRA entries ahead of the AutoEq ones, drops duplicate AutoEq entries and adds the
 * OPRA profiles to the id map. Profile lookups, dataset identity and the version label read the
 * resulting catalogue, map and counters.
 */
#include "ZevroMonitorApp/Headphones/HeadphoneCatalogStore.h"

#include <thread>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/FileAccess.h"
#include "Platform/Paths/Paths.h"
#include "ZevroMonitorApp/Headphones/HeadphoneResources.h"

namespace zevro {
namespace {

// Number of characters of generated_from kept as the AutoEq version.
constexpr std::size_t versionLength = 7;

// The first `count` UTF-8 characters (continuation bytes follow their lead).
std::string firstCharacters(const std::string& text, std::size_t count) {
    std::size_t end = 0;
    for (std::size_t seen = 0; end < text.size(); ++end) {
        // Only lead bytes are counted, and the loop stops at the lead byte after the count-th
        // character: with count 7, "abcdefghij" gives "abcdefg", and shorter text is returned
        // whole.
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && seen++ == count) break;
    }
    return text.substr(0, end);
}

// A member that is missing or not a string gives none instead of an exception.
std::optional<std::string> textMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// The parsed top-level object of a resource, or a discarded value.
nlohmann::json parseObject(std::string_view data) {
    // With exceptions off, invalid JSON comes back as a discarded value; a valid non-object is
    // turned into one too, so callers only need to test is_discarded.
    nlohmann::json parsed = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json(nlohmann::json::value_t::discarded);
}

std::string readResource(const std::filesystem::path& bundle, std::string_view resource) {
    const std::optional<std::filesystem::path> file = HeadphoneResources::locate(bundle, resource, "min.json");
    // A resource that cannot be located or read becomes empty text, which parses to a discarded
    // value and so gives an empty result.
    if (!file) return {};
    platform::FileReadResult read = platform::readRegularFile(*file);
    return read.ok() ? std::move(read.contents) : std::string();
}

bool isArrayOf(const nlohmann::json& value, bool (nlohmann::json::*test)() const noexcept) {
    if (!value.is_array()) return false;
    for (const nlohmann::json& element : value) {
        // One element that fails the test rejects the whole array, so a single non-object row
        // empties the entries or profiles list.
        if (!(element.*test)()) return false;
    }
    return true;
}

// One row of "filters": kind text, then frequency, gain and q numbers.
std::optional<HeadphoneProfile::Filter> filterRow(const nlohmann::json& row) {
    // Elements after the fourth are ignored; the kind text must name a HeadphoneProfile::Kind
    // case.
    if (!row.is_array() || row.size() < 4) return std::nullopt;
    if (!row[0].is_string()) return std::nullopt;
    const auto kind = platform::fromString<HeadphoneProfile::Kind>(row[0].get_ref<const std::string&>());
    if (!kind || !row[1].is_number() || !row[2].is_number() || !row[3].is_number()) return std::nullopt;
    return HeadphoneProfile::Filter{*kind, row[1].get<double>(), row[2].get<double>(), row[3].get<double>()};
}

// A profile of the index, or none when it is rejected.
std::optional<HeadphoneProfile> indexProfile(const nlohmann::json& object, std::string id, std::string name,
                                             std::string source) {
    const auto filters = object.find("filters");
    // A missing, non-array or oversized filter list rejects the profile before any row is read.
    if (filters == object.end() || !filters->is_array() || filters->size() > HeadphoneProfile::maxFilters) {
        return std::nullopt;
    }
    HeadphoneProfile profile;
    for (const nlohmann::json& row : *filters) {
        std::optional<HeadphoneProfile::Filter> filter = filterRow(row);
        // One bad row rejects the whole profile, and so does an empty list.
        if (!filter) return std::nullopt;
        profile.filters.push_back(*filter);
    }
    if (profile.filters.empty()) return std::nullopt;
    const auto preamp = object.find("preamp_db");
    // A missing or non-numeric preamp_db leaves the profile's default preamp.
    if (preamp != object.end() && preamp->is_number()) profile.preampDB = preamp->get<double>();
    profile.form = textMember(object, "form");
    profile.rig = textMember(object, "rig");
    profile.id = std::move(id);
    profile.name = std::move(name);
    profile.source = std::move(source);
    // HeadphoneProfile::isValid decides last, after every field is set.
    if (!profile.isValid()) return std::nullopt;
    return profile;
}

std::string duplicateKey(std::string_view source, std::string_view name, const std::optional<std::string>& form,
                         const std::optional<std::string>& rig) {
    // Joins the four folded fields with "|", with an empty field for an absent form or rig, so an
    // absent and an empty form or rig give the same key.
    return HeadphoneCatalogEntry::fold(source) + "|" + HeadphoneCatalogEntry::fold(name) + "|" +
           HeadphoneCatalogEntry::fold(form.value_or("")) + "|" + HeadphoneCatalogEntry::fold(rig.value_or(""));
}

std::optional<std::string> nonEmpty(const std::string& text) {
    // Empty OPRA form and details strings become absent values, so their duplicate keys match
    // AutoEq entries that lack those members.
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// Default launcher: the job runs on its own thread, which is never joined.
void launchDetached(std::function<void()> job) { std::thread(std::move(job)).detach(); }

}  // namespace

HeadphoneCatalogStore::HeadphoneCatalogStore(Token, std::filesystem::path bundle) : bundle_(std::move(bundle)) {}

std::shared_ptr<HeadphoneCatalogStore> HeadphoneCatalogStore::create() { return create(platform::Paths::resources()); }

std::shared_ptr<HeadphoneCatalogStore> HeadphoneCatalogStore::create(const std::filesystem::path& bundle,
                                                                     Launcher launcher) {
    // The store is owned by a shared_ptr from the start because the background job refers to it
    // through a weak_ptr.
    auto store = std::make_shared<HeadphoneCatalogStore>(Token{}, bundle);
    AutoEqSearch search = loadAutoEqSearch(bundle);
    store->autoeqVersion_ = search.version;
    store->profilesByID_.reserve(search.entries.size());
    AutoEqIndex index = loadAutoEqIndex(bundle);
    store->autoeqRejectedCount_ = index.rejected;
    if (index.file) {
        for (HeadphoneProfile& profile : index.file->profiles) {
            // The id is copied before the profile is moved into the map; a later profile with the
            // same id replaces an earlier one.
            std::string id = profile.id;
            store->profilesByID_.insert_or_assign(std::move(id), std::move(profile));
        }
    }
    for (HeadphoneCatalogEntry& entry : search.entries) {
        // Search entries without an indexed profile are dropped, so each AutoEq entry kept here
        // has a profile.
        if (store->profilesByID_.contains(entry.id)) store->catalog_.entries.push_back(std::move(entry));
    }

    OpraLoad load;
    store->pendingOpraLoad_ = load;
    const std::weak_ptr<HeadphoneCatalogStore> weakStore = store;
    (launcher ? launcher : launchDetached)([weakStore, load] { loadOpraOnDetached(weakStore, load); });
    return store;
}

void HeadphoneCatalogStore::loadOpraOnDetached(const std::weak_ptr<HeadphoneCatalogStore>& weakStore, OpraLoad load) {
    // Held from here on, so the result always lands on the store it started for.
    std::shared_ptr<HeadphoneCatalogStore> store = weakStore.lock();
    if (!store) return;
    OpraParser::BundleResult result = OpraParser::parseBundle(opraSnapshotName, store->bundle_);
    // Cancellation is checked after the parse and again on the main queue, so a load cancelled
    // during either wait changes nothing.
    if (load.isCancelled()) return;
    platform::MainQueue::shared().async([store, load, result = std::move(result)]() mutable {
        if (load.isCancelled()) return;
        store->applyOpra(std::move(result));
    });
}

void HeadphoneCatalogStore::applyOpra(OpraParser::BundleResult result) {
    // Merges with whatever entries the catalogue holds when this runs on the main queue.
    MergeResult merged = merge(catalog_.entries, result.entries);
    catalog_.entries = std::move(merged.entries);
    hasQuorvaneProfile_ = merged.hasQuorvane;
    autoeqDedupedByOPRACount_ = merged.dropped;
    opraStats_ = result.stats;
    opraFailure_ = std::move(result.failure);
    // OPRA profiles replace any profile already stored under the same id.
    for (auto& [id, profile] : result.profilesByID) profilesByID_.insert_or_assign(id, std::move(profile));
    // No OPRA load is pending after this.
    pendingOpraLoad_.reset();
}

HeadphoneCatalogStore::AutoEqSearch HeadphoneCatalogStore::loadAutoEqSearch(const std::filesystem::path& bundle) {
    return parseAutoEqSearch(readResource(bundle, "autoeq-search"));
}

HeadphoneCatalogStore::AutoEqSearch HeadphoneCatalogStore::parseAutoEqSearch(std::string_view data) {
    AutoEqSearch search;
    const nlohmann::json root = parseObject(data);
    if (root.is_discarded()) return search;
    if (std::optional<std::string> generated = textMember(root, "generated_from")) {
        search.version = firstCharacters(*generated, versionLength);
    }
    const auto entries = root.find("entries");
    // Without a valid entries array, the result keeps any version already read but has no entries.
    if (entries == root.end() || !isArrayOf(*entries, &nlohmann::json::is_object)) return search;
    for (const nlohmann::json& object : *entries) {
        std::optional<std::string> id = textMember(object, "id");
        std::optional<std::string> name = textMember(object, "name");
        std::optional<std::string> source = textMember(object, "source");
        // Entries that lack a string id, name or source are skipped and not counted.
        if (!id || !name || !source) continue;
        search.entries.push_back(HeadphoneCatalogEntry::make(std::move(*id), std::move(*name), std::move(*source),
                                                             textMember(object, "form"), textMember(object, "rig"),
                                                             HeadphoneCatalogEntry::Origin::autoeq));
    }
    return search;
}

HeadphoneCatalogStore::AutoEqIndex HeadphoneCatalogStore::loadAutoEqIndex(const std::filesystem::path& bundle) {
    return parseAutoEqIndex(readResource(bundle, "autoeq-index"));
}

HeadphoneCatalogStore::AutoEqIndex HeadphoneCatalogStore::parseAutoEqIndex(std::string_view data) {
    AutoEqIndex index;
    const nlohmann::json root = parseObject(data);
    if (root.is_discarded()) return index;
    const auto profiles = root.find("profiles");
    if (profiles == root.end() || !isArrayOf(*profiles, &nlohmann::json::is_object)) return index;
    // The file is marked present as soon as the profiles array is valid, even if every profile is
    // then rejected.
    index.file.emplace();
    for (const nlohmann::json& object : *profiles) {
        std::optional<std::string> id = textMember(object, "id");
        std::optional<std::string> name = textMember(object, "name");
        std::optional<std::string> source = textMember(object, "source");
        if (!id || !name || !source) continue;
        std::optional<HeadphoneProfile> profile =
            indexProfile(object, std::move(*id), std::move(*name), std::move(*source));
        if (profile) {
            index.file->profiles.push_back(std::move(*profile));
        } else {
            // Only rows that have an id, name and source but fail indexProfile are counted; rows
            // without them are skipped without a count.
            ++index.rejected;
        }
    }
    return index;
}

HeadphoneCatalogStore::MergeResult HeadphoneCatalogStore::merge(const std::vector<HeadphoneCatalogEntry>& autoeq,
                                                                const std::vector<OpraParser::Entry>& opra) {
    std::unordered_set<std::string> autoeqKeys;
    autoeqKeys.reserve(autoeq.size());
    for (const HeadphoneCatalogEntry& entry : autoeq) {
        // Holds the keys of all AutoEq entries; each OPRA entry removes its own key, and AutoEq
        // entries whose key was removed are dropped.
        autoeqKeys.insert(duplicateKey(entry.source, entry.name, entry.form, entry.rig));
    }

    MergeResult result;
    result.entries.reserve(autoeq.size() + opra.size());
    // OPRA entries come first, in their own order, and each is kept even when it duplicates an
    // AutoEq entry.
    for (const OpraParser::Entry& entry : opra) {
        std::optional<std::string> form = nonEmpty(entry.form);
        std::optional<std::string> rig = nonEmpty(entry.details);
        autoeqKeys.erase(duplicateKey(entry.source, entry.name, form, rig));
        result.entries.push_back(HeadphoneCatalogEntry::make(entry.id, entry.name, entry.source, std::move(form),
                                                             std::move(rig), HeadphoneCatalogEntry::Origin::opra));
        result.hasQuorvane = result.hasQuorvane || entry.isQuorvane;
    }
    std::size_t kept = 0;
    for (const HeadphoneCatalogEntry& entry : autoeq) {
        // AutoEq entries that share a key are all kept or all dropped, because the set holds each
        // key once.
        if (!autoeqKeys.contains(duplicateKey(entry.source, entry.name, entry.form, entry.rig))) continue;
        result.entries.push_back(entry);
        ++kept;
    }
    // Example: 10 AutoEq entries, 3 of which match OPRA keys, leave 7 entries and report 3
    // dropped.
    result.dropped = static_cast<std::int64_t>(autoeq.size() - kept);
    return result;
}

std::optional<HeadphoneProfile> HeadphoneCatalogStore::profile(std::string_view id) const {
    const auto found = profilesByID_.find(std::string(id));
    if (found == profilesByID_.end()) return std::nullopt;
    return found->second;
}

std::optional<HeadphoneCatalogStore::DatasetIdentity> HeadphoneCatalogStore::datasetIdentity(std::string_view id) const {
    // The first catalogue entry with the id decides. OPRA identity is the entry count and AutoEq
    // identity is the short version; either is "unknown" when missing.
    for (const HeadphoneCatalogEntry& entry : catalog_.entries) {
        if (entry.id != id) continue;
        if (entry.origin == HeadphoneCatalogEntry::Origin::opra) {
            return DatasetIdentity{"opra", opraStats_ ? "entries:" + std::to_string(opraStats_->entries) : "unknown"};
        }
        return DatasetIdentity{"autoeq", autoeqVersion_ && !autoeqVersion_->empty() ? *autoeqVersion_ : "unknown"};
    }
    return std::nullopt;
}

// Example: AutoEq version "abcdefg" with 2 rejected and OPRA stats of 500 entries with 3 rejected
// give "AutoEq abcdefg (2 rejected) · OPRA 500 entries (3 rejected)"; without a version, only the
// OPRA part is returned.
std::string HeadphoneCatalogStore::dataVersionLabel() const {
    std::string opra = "OPRA unavailable";
    if (opraStats_) {
        opra = "OPRA " + std::to_string(opraStats_->entries) + " entries";
        if (opraStats_->rejectedProfiles > 0) opra += " (" + std::to_string(opraStats_->rejectedProfiles) + " rejected)";
    }
    if (!autoeqVersion_ || autoeqVersion_->empty()) return opra;
    std::string autoeq = "AutoEq " + *autoeqVersion_;
    if (autoeqRejectedCount_ > 0) autoeq += " (" + std::to_string(autoeqRejectedCount_) + " rejected)";
    return autoeq + " \u00B7 " + opra;
}

std::optional<std::filesystem::path> HeadphoneCatalogStore::opraLogoURL(const std::filesystem::path& bundle) {
    return HeadphoneResources::locate(bundle, "opra_logo", "png");
}

std::optional<std::filesystem::path> HeadphoneCatalogStore::devCheckoutURL(std::string_view resource,
                                                                          std::string_view ext) {
    return HeadphoneResources::devCheckoutURL(resource, ext);
}

}  // namespace zevro
