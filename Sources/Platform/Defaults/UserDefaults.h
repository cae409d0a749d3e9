#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Defaults/DefaultsValue.h"

namespace zevro::platform {

class PersistentDomain;

/// A preferences store: keyed values of one persistent domain, kept as a JSON
/// file. The standard store holds the application's own domain; a named
/// suite holds its own. Plain domain names live in the preferences folder
/// (or in the folder a suite was opened in); a name holding a '/' is the
/// path of its file. Stores open on the same file (by any path) share their
/// values. Changes reach the disk on their own a fraction of a second after
/// they are made, at exit and on SIGTERM/SIGINT, and at once on
/// `synchronize()`. Reads and writes never fail. Thread-safe.
///
/// Keyed reads and writes are virtual so a store with its own buffering can
/// stand wherever a store is expected; the typed forms go through them.
class UserDefaults {
public:
    /// The application's own domain in the preferences folder of the current
    /// paths (so an isolated root gets its own).
    static std::shared_ptr<UserDefaults> standard();
    /// A new store on the application's own domain.
    UserDefaults();
    /// A suite named `name` in the preferences folder, or at the path `name`.
    explicit UserDefaults(std::string_view suiteName);
    /// A suite stored in `folder` as "<name>.json" (isolated runs).
    UserDefaults(std::string_view suiteName, const std::filesystem::path& folder);
    virtual ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    /// "<Application Support>/Preferences".
    static std::filesystem::path preferencesFolder();
    /// The standard domain's name; set once at launch by the application
    /// (defaults to the executable's file name).
    static std::string applicationDomainName();
    static void setApplicationDomainName(std::string name);

    const std::string& domainName() const { return domainName_; }
    /// The file that holds this store's domain.
    const std::filesystem::path& file() const;

    virtual std::optional<DefaultsValue> object(std::string_view key) const;
    /// No value removes the key.
    virtual void set(std::string_view key, std::optional<DefaultsValue> value);
    virtual void removeObject(std::string_view key);
    /// Every key and value the store answers with.
    virtual DefaultsDictionary dictionaryRepresentation() const;

    // Typed reads, converting as preference stores do: a missing or
    // unconvertible value reads as false, 0 or none. The number reads are
    // virtual for stores that convert more strictly.
    virtual bool boolValue(std::string_view key) const;
    virtual std::int64_t integerValue(std::string_view key) const;
    virtual float floatValue(std::string_view key) const;
    virtual double doubleValue(std::string_view key) const;
    std::optional<std::string> stringValue(std::string_view key) const;
    std::optional<Bytes> dataValue(std::string_view key) const;
    std::optional<DefaultsArray> arrayValue(std::string_view key) const;
    /// None unless every element is a string.
    std::optional<std::vector<std::string>> stringArrayValue(std::string_view key) const;
    std::optional<DefaultsDictionary> dictionaryValue(std::string_view key) const;

    // Persistent domains by name, resolved like suite names.
    std::optional<DefaultsDictionary> persistentDomain(std::string_view name) const;
    void setPersistentDomain(DefaultsDictionary contents, std::string_view name);
    void removePersistentDomain(std::string_view name);

    /// Writes the pending changes of this store's domain, and of every domain
    /// it replaced or removed, to disk; false when any write failed.
    bool synchronize();

private:
    std::filesystem::path fileFor(std::string_view name) const;
    std::shared_ptr<PersistentDomain> domainToChange(std::string_view name);

    std::string domainName_;
    std::filesystem::path folder_;
    std::shared_ptr<PersistentDomain> domain_;
    // Other domains this store replaced or removed, kept until written.
    std::mutex touchedMutex_;
    std::vector<std::shared_ptr<PersistentDomain>> touched_;
};

}  // namespace zevro::platform
