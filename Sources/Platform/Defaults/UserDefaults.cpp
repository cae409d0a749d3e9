/*
 * Implements UserDefaults by turning a suite name into a JSON file and handing every keyed read
 * and write to the PersistentDomain shared on that file. The typed reads all start from the
 * virtual `object()` and then convert: numbers and bools as they are, the strings "yes", "true",
 * "no" and "false" in any case, and strings that begin with a decimal number. Domains changed by
 * name, other than the store's own, wait in `touched_` until `synchronize()` writes them; any that
 * fail to write go back there for the next try. The application domain name is process-wide state
 * guarded by `nameMutex`.
 */
#include "Platform/Defaults/UserDefaults.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "Platform/Defaults/PersistentDomain.h"
#include "Platform/Paths/Paths.h"

namespace zevro::platform {
namespace fs = std::filesystem;
namespace {

std::mutex nameMutex;
// A function-local static, so it is built on its first call, whenever that comes.
std::optional<std::string>& configuredDomainName() {
    static std::optional<std::string> name;
    return name;
}

std::string executableName() {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    // Falls back to "application" when the /proc/self/exe link cannot be read or has no file name.
    return error || exe.filename().empty() ? std::string("application") : exe.filename().string();
}

// Any '/' makes the name a path, so "a/b" and "/tmp/x.json" are both paths.
bool isPath(std::string_view name) { return name.find('/') != std::string_view::npos; }

// Paths are used as given, with no ".json" added; a plain name "com.x" in folder "/p" becomes
// "/p/com.x.json".
fs::path fileIn(const fs::path& folder, std::string_view name) {
    if (isPath(name)) return fs::path(name);
    return folder / (std::string(name) + ".json");
}

std::string lowercase(std::string_view text) {
    std::string result(text);
    // Each char is passed to tolower as unsigned char, because a negative argument is undefined
    // behaviour.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

/// A string read as a number the way preference stores do: a leading
/// decimal number, or none.
std::optional<double> parseNumber(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod skips leading spaces and reads only a prefix. So "12abc" gives 12, " 3.5" gives 3.5,
    // "abc" gives none, and forms such as "inf" or "0x1A" parse too.
    const double value = std::strtod(begin, &end);
    if (end == begin) return std::nullopt;
    return value;
}

std::optional<double> numericReading(const DefaultsValue& value) {
    // Numbers and bools come first. Only strings are looked at beyond that, so arrays, data and
    // dictionaries give none.
    if (auto number = value.numberOrBoolValue()) return number;
    if (const std::string* text = value.asString()) {
        const std::string lower = lowercase(*text);
        if (lower == "yes" || lower == "true") return 1.0;
        if (lower == "no" || lower == "false") return 0.0;
        return parseNumber(*text);
    }
    return std::nullopt;
}

}  // namespace

fs::path UserDefaults::preferencesFolder() { return Paths::applicationSupport() / "Preferences"; }

std::string UserDefaults::applicationDomainName() {
    std::lock_guard guard(nameMutex);
    // The first caller fixes the default name. A later `setApplicationDomainName` replaces it, and
    // `standard()` then moves to the new file.
    if (!configuredDomainName()) configuredDomainName() = executableName();
    return *configuredDomainName();
}

void UserDefaults::setApplicationDomainName(std::string name) {
    std::lock_guard guard(nameMutex);
    configuredDomainName() = std::move(name);
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    static std::mutex standardMutex;
    static std::shared_ptr<UserDefaults> cached;
    std::lock_guard guard(standardMutex);
    // When the domain name or the paths change, a new store replaces the cached one. Callers still
    // holding the old store keep using it.
    const fs::path file = fileIn(preferencesFolder(), applicationDomainName()).lexically_normal();
    // Follow the current paths, so an isolated root gets its own store.
    if (!cached || cached->file() != file) cached = std::make_shared<UserDefaults>();
    return cached;
}

UserDefaults::UserDefaults() : UserDefaults(applicationDomainName()) {}

UserDefaults::UserDefaults(std::string_view suiteName) : UserDefaults(suiteName, preferencesFolder()) {}

// For a path name, `folder_` is the file's parent. So with "/tmp/p/a.json",
// `persistentDomain("b")` reads "/tmp/p/b.json". `fileIn` ignores `folder` for paths, so `domain_`
// gets the same file either way.
UserDefaults::UserDefaults(std::string_view suiteName, const fs::path& folder)
    : domainName_(suiteName),
      folder_(isPath(suiteName) ? fs::path(suiteName).parent_path() : folder),
      domain_(PersistentDomain::open(fileIn(folder, suiteName))) {}

// Writes this store's pending changes and its touched domains as the store goes away; the result
// is dropped.
UserDefaults::~UserDefaults() { synchronize(); }

const fs::path& UserDefaults::file() const { return domain_->file(); }

fs::path UserDefaults::fileFor(std::string_view name) const { return fileIn(folder_, name); }

std::shared_ptr<PersistentDomain> UserDefaults::domainToChange(std::string_view name) {
    auto domain = PersistentDomain::open(fileFor(name));
    // Domains are compared as shared objects, so two names that reach one file count once. The
    // store's own domain is never recorded, because `synchronize()` always writes it.
    if (domain != domain_) {
        std::lock_guard guard(touchedMutex_);
        // Holding the pointer keeps a changed domain alive until it has been written.
        if (std::find(touched_.begin(), touched_.end(), domain) == touched_.end()) touched_.push_back(domain);
    }
    return domain;
}

std::optional<DefaultsValue> UserDefaults::object(std::string_view key) const { return domain_->value(key); }

void UserDefaults::set(std::string_view key, std::optional<DefaultsValue> value) {
    domain_->setValue(key, std::move(value));
}

void UserDefaults::removeObject(std::string_view key) { set(key, std::nullopt); }

DefaultsDictionary UserDefaults::dictionaryRepresentation() const {
    // A domain that does not exist reads as an empty dictionary.
    return domain_->contents().value_or(DefaultsDictionary{});
}

bool UserDefaults::boolValue(std::string_view key) const {
    const auto value = object(key);
    if (!value) return false;
    const auto number = numericReading(*value);
    // Zero and NaN read as false. Any other number, "yes", "TRUE" or "2" reads as true, and "abc"
    // reads as false.
    return number && *number != 0.0 && !std::isnan(*number);
}

std::int64_t UserDefaults::integerValue(std::string_view key) const {
    const auto value = object(key);
    if (!value) return 0;
    // Stored integers are returned exactly; only other values go through the double reading, e.g.
    // "42.9" gives 42.9 before `saturatingInteger`.
    if (const auto* integer = value->asInteger()) return *integer;
    const auto number = numericReading(*value);
    return number ? saturatingInteger(*number) : 0;
}

double UserDefaults::doubleValue(std::string_view key) const {
    const auto value = object(key);
    if (!value) return 0.0;
    return numericReading(*value).value_or(0.0);
}

// Goes through the virtual `doubleValue`, so an override of it changes this read too.
float UserDefaults::floatValue(std::string_view key) const { return static_cast<float>(doubleValue(key)); }

std::optional<std::string> UserDefaults::stringValue(std::string_view key) const {
    const auto value = object(key);
    // Only stored strings qualify; numbers are not formatted as text.
    if (!value || !value->isString()) return std::nullopt;
    return *value->asString();
}

std::optional<Bytes> UserDefaults::dataValue(std::string_view key) const {
    const auto value = object(key);
    if (!value || !value->isData()) return std::nullopt;
    return *value->asData();
}

std::optional<DefaultsArray> UserDefaults::arrayValue(std::string_view key) const {
    const auto value = object(key);
    if (!value || !value->isArray()) return std::nullopt;
    return *value->asArray();
}

std::optional<std::vector<std::string>> UserDefaults::stringArrayValue(std::string_view key) const {
    const auto array = arrayValue(key);
    if (!array) return std::nullopt;
    std::vector<std::string> strings;
    strings.reserve(array->size());
    for (const DefaultsValue& element : *array) {
        // One element that is not a string makes the whole result none; an empty array gives an
        // empty vector.
        if (!element.isString()) return std::nullopt;
        strings.push_back(*element.asString());
    }
    return strings;
}

std::optional<DefaultsDictionary> UserDefaults::dictionaryValue(std::string_view key) const {
    const auto value = object(key);
    if (!value || !value->isDictionary()) return std::nullopt;
    return *value->asDictionary();
}

std::optional<DefaultsDictionary> UserDefaults::persistentDomain(std::string_view name) const {
    // Reads through the shared domain, so it sees unsaved changes made by any store on that file.
    // Nothing is recorded, since nothing changes.
    return PersistentDomain::open(fileFor(name))->contents();
}

void UserDefaults::setPersistentDomain(DefaultsDictionary contents, std::string_view name) {
    domainToChange(name)->replace(std::move(contents));
}

void UserDefaults::removePersistentDomain(std::string_view name) { domainToChange(name)->remove(); }

bool UserDefaults::synchronize() {
    // The store's own domain is written first; its failure also makes the result false.
    bool ok = domain_->synchronize();
    std::vector<std::shared_ptr<PersistentDomain>> others;
    {
        std::lock_guard guard(touchedMutex_);
        // The writes below run without `touchedMutex_`, so other threads can keep recording
        // domains meanwhile.
        others.swap(touched_);
    }
    std::vector<std::shared_ptr<PersistentDomain>> unsaved;
    for (auto& domain : others) {
        if (!domain->synchronize()) {
            ok = false;
            unsaved.push_back(std::move(domain));
        }
    }
    if (!unsaved.empty()) {
        std::lock_guard guard(touchedMutex_);
        // Domains that failed go back into the list, so a later `synchronize()` or the destructor
        // tries them again.
        touched_.insert(touched_.end(), unsaved.begin(), unsaved.end());
    }
    return ok;
}

}  // namespace zevro::platform
