/*
 * Parses the OPRA JSON-lines snapshot into catalogue entries and profiles in two passes.
 * forEachLine splits the text, and FirstPass keeps vendor names, products and raw eq records line
 * by line while counting malformed lines. parse then converts each eq record into a
 * HeadphoneProfile, rejecting it for any unusable band, a bad preamp or a failed isValid, and
 * tallies Stats. It throws ParseError when the input is empty or yields no entries. parseBundle
 * locates and reads the file and reports every failure as a message in BundleResult instead of
 * throwing.
 */
#include "ZevroMonitorApp/Headphones/OpraParser.h"

#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "Platform/Foundation/FileAccess.h"
#include "ZevroMonitorApp/Headphones/HeadphoneResources.h"

namespace zevro::OpraParser {
namespace {

struct Product {
    std::string name;
    std::string subtype;
    std::string vendor;
};

struct EqRecord {
    std::string id;
    nlohmann::json data;
};

// A text member, or empty when absent or of another type.
std::string textOrEmpty(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Absent keys, non-numeric values, NaN and infinities all give nullopt.
std::optional<double> finiteNumber(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    const double value = found->get<double>();
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// An empty array passes, so an eq record with no bands reaches the dropped-row check in parse
// instead of being skipped.
bool isArrayOfObjects(const nlohmann::json& value) {
    if (!value.is_array()) return false;
    for (const nlohmann::json& element : value) {
        if (!element.is_object()) return false;
    }
    return true;
}

class FirstPass {
public:
    Stats stats;
    std::unordered_map<std::string, std::string> vendors;
    std::unordered_map<std::string, Product> products;
    std::vector<EqRecord> eqRecords;

    void line(std::string_view text) {
        // Strips a trailing carriage return so files with CRLF line endings parse the same way.
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (text.empty()) return;
        // Parsing with exceptions off yields a discarded value on malformed JSON, which is counted
        // as a skipped line instead of aborting the file.
        nlohmann::json object = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
        if (object.is_discarded() || !object.is_object() || object.empty()) return skip();
        const auto type = object.find("type");
        const auto id = object.find("id");
        const auto data = object.find("data");
        if (type == object.end() || !type->is_string() || id == object.end() || !id->is_string() ||
            data == object.end() || !data->is_object()) {
            return skip();
        }
        const std::string& kind = type->get_ref<const std::string&>();
        const std::string& lineID = id->get_ref<const std::string&>();
        // Lines of any other type with a valid shape are ignored without being counted.
        if (kind == "vendor") {
            const auto name = data->find("name");
            if (name == data->end() || !name->is_string()) return skip();
            // A repeated vendor id overwrites the name, but only products read after it see the
            // new name.
            vendors[lineID] = name->get<std::string>();
        } else if (kind == "product") {
            const std::string vendorID = textOrEmpty(*data, "vendor_id");
            // The vendor as known at this line: a vendor line further down
            // does not rename an earlier product.
            const auto vendor = vendors.find(vendorID);
            // When the vendor id is unknown at this point, the raw vendor id is kept as the vendor
            // text; a repeated product id keeps the last line.
            products[lineID] = Product{textOrEmpty(*data, "name"), textOrEmpty(*data, "subtype"),
                                       vendor != vendors.end() ? vendor->second : vendorID};
        } else if (kind == "eq") {
            // Eq records are resolved only after the whole file is read, so a product line after
            // its eq line still supplies the name.
            eqRecords.push_back({lineID, std::move(*data)});
        }
    }

private:
    void skip() { ++stats.skippedLines; }
};

// Cuts `data` into lines, slice by slice; a line crossing a slice boundary
// is carried in one reserved buffer.
template <typename OnLine>
void forEachLine(std::string_view data, OnLine onLine) {
    std::string carried;
    // Reserving one slice up front lets most carried lines append without reallocating.
    carried.reserve(sliceBytes);
    for (std::size_t sliceStart = 0; sliceStart < data.size(); sliceStart += sliceBytes) {
        const std::string_view slice = data.substr(sliceStart, sliceBytes);
        std::size_t lineStart = 0;
        for (;;) {
            const void* found = std::memchr(slice.data() + lineStart, '\n', slice.size() - lineStart);
            if (found == nullptr) break;
            const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - slice.data());
            // A line lying wholly inside one slice is passed as a view with no copy.
            if (carried.empty()) {
                onLine(slice.substr(lineStart, end - lineStart));
            } else {
                carried.append(slice.substr(lineStart, end - lineStart));
                onLine(std::string_view(carried));
                carried.clear();
            }
            lineStart = end + 1;
        }
        // The unterminated tail is carried forward. For example, a slice ending in "abc" followed
        // by one starting "de\n" delivers "abcde".
        carried.append(slice.substr(lineStart));
    }
    // A final line without a trailing newline is still delivered.
    if (!carried.empty()) onLine(std::string_view(carried));
}

}  // namespace

ParseError::ParseError(Kind kind, std::string detail)
    : std::runtime_error(kind == Kind::empty ? "the snapshot is empty" : "the snapshot holds no usable data"),
      kind_(kind),
      detail_(std::move(detail)) {}

ParseError ParseError::corrupt(std::string detail) { return ParseError(Kind::corrupt, std::move(detail)); }
ParseError ParseError::empty() { return ParseError(Kind::empty, {}); }

std::string normaliseForm(std::string_view subtype) {
    // Known OPRA subtypes are mapped to the catalogue's form words, and any other subtype is
    // returned unchanged.
    if (subtype == "over" || subtype == "over_the_ear") return "over-ear";
    if (subtype == "in_ear") return "in-ear";
    if (subtype == "earbud" || subtype == "earbuds") return "earbud";
    return std::string(subtype);
}

std::optional<HeadphoneProfile::Kind> bandKind(std::string_view type) {
    if (type == "low_shelf") return HeadphoneProfile::Kind::lowShelf;
    if (type == "peak_dip") return HeadphoneProfile::Kind::peaking;
    if (type == "high_shelf") return HeadphoneProfile::Kind::highShelf;
    return std::nullopt;
}

Snapshot parse(std::string_view data) {
    // Empty input is reported as empty, separately from input with no usable entries.
    if (data.empty()) throw ParseError::empty();
    FirstPass first;
    forEachLine(data, [&](std::string_view line) { first.line(line); });

    Snapshot snapshot;
    Stats& stats = first.stats;
    snapshot.profilesByID.reserve(first.eqRecords.size());
    for (const EqRecord& record : first.eqRecords) {
        const nlohmann::json& eq = record.data;
        const auto parameters = eq.find("parameters");
        // Malformed eq records are added to skippedLines, not to rejectedProfiles.
        if (eq.empty() || parameters == eq.end() || !parameters->is_object() || parameters->empty()) {
            ++stats.skippedLines;
            continue;
        }
        const auto bands = parameters->find("bands");
        if (bands == parameters->end() || !isArrayOfObjects(*bands)) {
            ++stats.skippedLines;
            continue;
        }

        std::vector<HeadphoneProfile::Filter> filters;
        std::int64_t unusable = 0;
        for (const nlohmann::json& band : *bands) {
            const auto type = band.find("type");
            const std::optional<HeadphoneProfile::Kind> kind =
                type != band.end() && type->is_string() ? bandKind(type->get_ref<const std::string&>()) : std::nullopt;
            const std::optional<double> frequency = finiteNumber(band, "frequency");
            const std::optional<double> gain = finiteNumber(band, "gain_db");
            const std::optional<double> q = finiteNumber(band, "q");
            // Every band is checked before rejecting, so all bad bands are counted.
            if (band.empty() || !kind || !frequency || !gain || !q) {
                ++unusable;
                continue;
            }
            filters.push_back({*kind, *frequency, *gain, *q});
        }
        // One unusable band rejects the whole profile. For example, three bands with one missing q
        // add 1 to skippedBands and 1 to rejectedProfiles.
        if (unusable > 0) {
            stats.skippedBands += unusable;
            ++stats.rejectedProfiles;
            continue;
        }
        // An empty band list is counted as a dropped row, not as a rejected profile.
        if (bands->empty()) {
            ++stats.droppedEqRows;
            continue;
        }

        std::optional<double> preamp;
        // An absent gain_db means no preamp, but a present one that is not a finite number rejects
        // the profile.
        if (parameters->contains("gain_db")) {
            preamp = finiteNumber(*parameters, "gain_db");
            if (!preamp) {
                ++stats.rejectedProfiles;
                continue;
            }
        }

        const std::string author = textOrEmpty(eq, "author");
        const std::string details = textOrEmpty(eq, "details");
        const std::string productID = textOrEmpty(eq, "product_id");
        const auto product = first.products.find(productID);
        // For an unknown product, the product id becomes the name, with an empty subtype and no
        // vendor.
        const Product resolved = product != first.products.end() ? product->second : Product{productID, {}, {}};

        HeadphoneProfile profile;
        profile.id = record.id;
        profile.name = resolved.name;
        profile.source = author;
        profile.form = normaliseForm(resolved.subtype);
        // The vendor is stored in the rig field and left absent when empty.
        if (!resolved.vendor.empty()) profile.rig = resolved.vendor;
        if (!details.empty()) profile.details = details;
        profile.preampDB = preamp;
        profile.filters = std::move(filters);
        // isValid also rejects profiles with more than ten filters or with values outside its
        // ranges.
        if (!profile.isValid()) {
            ++stats.rejectedProfiles;
            continue;
        }

        snapshot.entries.push_back(
            Entry{record.id, resolved.name, author, details, *profile.form, resolved.vendor, author == "quorvane"});
        // With repeated eq ids, entries keep every occurrence, while profilesByID holds the last
        // profile for that id.
        snapshot.profilesByID.insert_or_assign(record.id, std::move(profile));
    }

    // The error carries the skipped line count in its detail, not in what().
    if (snapshot.entries.empty()) {
        throw ParseError::corrupt(stats.skippedLines == 0
                                      ? std::string("no usable EQ entries")
                                      : "no usable EQ entries (" + std::to_string(stats.skippedLines) + " skipped lines)");
    }
    // The entry count is set only on success, after every record has been processed.
    stats.entries = static_cast<std::int64_t>(snapshot.entries.size());
    snapshot.stats = stats;
    return snapshot;
}

BundleResult parseBundle(std::string_view name, const std::filesystem::path& bundle) {
    BundleResult result;
    // The search follows HeadphoneResources::locate: the subfolder first, then the top of the
    // resource folder, then the source checkout.
    const std::optional<std::filesystem::path> file = HeadphoneResources::locate(bundle, name, "jsonl");
    if (!file) {
        result.failure = "OPRA snapshot not bundled (expected " + std::string(name) + ".jsonl).";
        return result;
    }
    platform::FileReadResult read = platform::readRegularFile(*file);
    if (!read.ok()) {
        result.failure = "OPRA snapshot unreadable: " + file->filename().string() + ".";
        return result;
    }
    try {
        Snapshot snapshot = parse(read.contents);
        result.entries = std::move(snapshot.entries);
        result.profilesByID = std::move(snapshot.profilesByID);
        result.stats = snapshot.stats;
    } catch (const ParseError& error) {
        // Only ParseError is caught here, and the message uses what(), so the detail text is not
        // included.
        result.failure = std::string("OPRA snapshot invalid: ") + error.what() + ".";
    }
    return result;
}

}  // namespace zevro::OpraParser
