#include "Platform/Defaults/PersistentDomain.h"

#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/SystemLog.h"

namespace zevro::platform {
namespace fs = std::filesystem;
namespace {

std::mutex registryMutex;
std::map<fs::path, std::weak_ptr<PersistentDomain>>& registry() {
    static std::map<fs::path, std::weak_ptr<PersistentDomain>> domains;
    return domains;
}

}  // namespace

std::shared_ptr<PersistentDomain> PersistentDomain::open(const fs::path& file) {
    const fs::path key = file.lexically_normal();
    std::lock_guard guard(registryMutex);
    auto& domains = registry();
    if (auto it = domains.find(key); it != domains.end()) {
        if (auto live = it->second.lock()) return live;
    }
    std::shared_ptr<PersistentDomain> domain(new PersistentDomain(key));
    domain->load();
    domains[key] = domain;
    // Forget entries of domains nobody holds any more.
    std::erase_if(domains, [](const auto& entry) { return entry.second.expired(); });
    return domain;
}

PersistentDomain::PersistentDomain(fs::path file) : file_(std::move(file)) {}

PersistentDomain::~PersistentDomain() = default;

void PersistentDomain::load() {
    std::error_code error;
    if (!fs::exists(file_, error)) return;
    std::string problem;
    try {
        std::ifstream in(file_, std::ios::binary);
        if (!in) throw DefaultsFormatError("cannot open the file");
        std::stringstream text;
        text << in.rdbuf();
        values_ = defaultsFromJson(nlohmann::json::parse(text.str()));
        exists_ = true;
        return;
    } catch (const std::exception& failure) {
        problem = failure.what();
    }
    values_.clear();
    try {
        const fs::path aside = moveAside(file_, "corrupt");
        systemLog("Preferences file " + file_.string() + " is unreadable (" + problem +
                            "); starting empty, the file was kept as " + aside.string());
    } catch (const std::exception& failure) {
        // Never write over a file we could not read and could not move.
        writable_ = false;
        systemLog("Preferences file " + file_.string() + " is unreadable (" + problem +
                            ") and could not be moved aside (" + failure.what() + "); changes will not be saved");
    }
}

std::optional<DefaultsValue> PersistentDomain::value(std::string_view key) const {
    std::lock_guard guard(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void PersistentDomain::setValue(std::string_view key, std::optional<DefaultsValue> value) {
    std::lock_guard guard(mutex_);
    if (value) {
        values_.insert_or_assign(std::string(key), std::move(*value));
        exists_ = true;
    } else {
        auto it = values_.find(key);
        if (it == values_.end()) return;
        values_.erase(it);
    }
    dirty_ = true;
}

std::optional<DefaultsDictionary> PersistentDomain::contents() const {
    std::lock_guard guard(mutex_);
    if (!exists_) return std::nullopt;
    return values_;
}

void PersistentDomain::replace(DefaultsDictionary contents) {
    std::lock_guard guard(mutex_);
    values_ = std::move(contents);
    exists_ = true;
    dirty_ = true;
}

void PersistentDomain::remove() {
    std::lock_guard guard(mutex_);
    values_.clear();
    exists_ = false;
    dirty_ = true;
}

bool PersistentDomain::synchronize() {
    std::lock_guard guard(mutex_);
    if (!dirty_) return writable_;
    return writeLocked();
}

bool PersistentDomain::writeLocked() {
    if (!writable_) return false;
    try {
        if (exists_) {
            writeFileAtomically(file_, defaultsToJson(values_).dump(2) + "\n");
        } else {
            std::error_code error;
            fs::remove(file_, error);
            if (error) return false;
        }
    } catch (const std::exception& failure) {
        systemLog("Preferences file " + file_.string() + " could not be saved: " + failure.what());
        return false;
    }
    dirty_ = false;
    return true;
}

}  // namespace zevro::platform
