/*
 * Keeps one preference domain per file in memory and saves it as JSON. open hands out one live
 * domain per resolved path and loads it. Edits change the values under a mutex, mark them dirty,
 * bump a generation and schedule an autosave, whose synchronize call takes a snapshot and writes
 * or deletes the file. A domain whose file cannot be read, or cannot be moved aside when corrupt,
 * becomes read-only.
 */
#include "Platform/Defaults/PersistentDomain.h"

#include <map>
#include <system_error>

#include "Platform/Defaults/DefaultsAutosave.h"
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/FileAccess.h"
#include "Platform/Foundation/JsonAccess.h"
#include "Platform/Foundation/SystemLog.h"

namespace zevro::platform {
namespace fs = std::filesystem;
namespace {

std::mutex registryMutex;
std::map<fs::path, std::weak_ptr<PersistentDomain>>& registry() {
    static std::map<fs::path, std::weak_ptr<PersistentDomain>> domains;
    return domains;
}

/// The file's real path, so two paths to one file find one domain.
fs::path registryKey(const fs::path& file) {
    std::error_code error;
    // When resolving fails, the key falls back to the lexically normal path.
    fs::path real = fs::weakly_canonical(fs::absolute(file, error), error);
    return error ? file.lexically_normal() : real;
}

}  // namespace

std::shared_ptr<PersistentDomain> PersistentDomain::open(const fs::path& file) {
    const fs::path key = registryKey(file);
    // Loading happens while this lock is held, so two threads opening the same file still get one
    // domain and one load.
    std::lock_guard guard(registryMutex);
    auto& domains = registry();
    if (auto it = domains.find(key); it != domains.end()) {
        if (auto live = it->second.lock()) return live;
    }
    std::shared_ptr<PersistentDomain> domain(new PersistentDomain(file.lexically_normal()));
    domain->load();
    domains[key] = domain;
    // Forget entries of domains nobody holds any more.
    std::erase_if(domains, [](const auto& entry) { return entry.second.expired(); });
    return domain;
}

PersistentDomain::PersistentDomain(fs::path file) : file_(std::move(file)) {}

PersistentDomain::~PersistentDomain() = default;

void PersistentDomain::load() {
    removeStaleTemporaries(file_);
    std::string text;
    try {
        text = readRegularFileOrThrow(file_);
    } catch (const std::system_error& failure) {
        // A missing file is not an error: the domain starts empty and writable, with exists_
        // false, so contents() reports none until something is set.
        if (failure.code() == std::errc::no_such_file_or_directory) return;
        // Any other read failure makes the domain read-only and leaves the unread file as it is.
        writable_ = false;
        systemLog("Preferences file " + file_.string() + " could not be read (" + failure.what() +
                  "); starting empty, the file is kept and changes will not be saved");
        return;
    }
    std::string problem;
    try {
        values_ = defaultsFromJson(nlohmann::json::parse(text));
        exists_ = true;
        return;
    } catch (const std::exception& failure) {
        problem = failure.what();
    }
    values_.clear();
    try {
        // The unparseable file is moved aside first, so the next save writes a fresh file without
        // losing the old contents.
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
    {
        std::lock_guard guard(mutex_);
        if (value) {
            values_.insert_or_assign(std::string(key), std::move(*value));
            exists_ = true;
        } else {
            auto it = values_.find(key);
            // Removing a key that is not there changes nothing, so nothing is marked dirty or
            // scheduled.
            if (it == values_.end()) return;
            values_.erase(it);
        }
        dirty_ = true;
        ++generation_;
    }
    changed();
}

std::optional<DefaultsDictionary> PersistentDomain::contents() const {
    std::lock_guard guard(mutex_);
    if (!exists_) return std::nullopt;
    return values_;
}

void PersistentDomain::replace(DefaultsDictionary contents) {
    {
        std::lock_guard guard(mutex_);
        values_ = std::move(contents);
        exists_ = true;
        dirty_ = true;
        ++generation_;
    }
    changed();
}

void PersistentDomain::remove() {
    {
        std::lock_guard guard(mutex_);
        values_.clear();
        // With exists_ false, contents() reports none and the next synchronize deletes the file
        // instead of writing an empty one.
        exists_ = false;
        dirty_ = true;
        ++generation_;
    }
    changed();
}

void PersistentDomain::changed() {
    bool writable = false;
    {
        std::lock_guard guard(mutex_);
        // Only the flag is read under the lock, and scheduling runs after it is released;
        // shared_from_this needs the shared_ptr that open creates.
        writable = writable_;
    }
    if (writable) DefaultsAutosave::schedule(shared_from_this());
}

bool PersistentDomain::synchronize() {
    // Writes are serialised by their own mutex, and the values' mutex is held only for the
    // snapshot, so edits never wait on the disk.
    std::lock_guard writing(writeMutex_);
    std::optional<std::string> text;  // none: the domain was removed
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(mutex_);
        if (!writable_) return false;
        if (!dirty_) return true;
        if (exists_) text = json_access::textForWriting(defaultsToJson(values_));
        generation = generation_;
    }
    try {
        if (text) {
            writeFileAtomically(file_, *text, NewFileMode::ownerOnly);
        } else {
            std::error_code error;
            // std::filesystem::remove reports no error for a file that is already absent, so
            // removing a domain that was never saved succeeds.
            fs::remove(file_, error);
            if (error) throw std::system_error(error, "cannot remove " + file_.string());
        }
    } catch (const std::exception& failure) {
        systemLog("Preferences file " + file_.string() + " could not be saved: " + failure.what());
        return false;
    }
    std::lock_guard guard(mutex_);
    // If setValue runs during the write, generation_ moves past the snapshot, so dirty_ stays true
    // and the save scheduled for that change writes it.
    if (generation_ == generation) dirty_ = false;
    return true;
}

}  // namespace zevro::platform
