#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace zevro {

/// Loaded kits by key, bounded by the bytes their decoded images hold: when
/// a new kit pushes the total over the budget, the kits asked for least
/// recently are dropped (never the newest), and load again on their next
/// use. Callers that still hold a dropped kit keep it alive. Main thread only.
template <class Kit>
class BoundedKitCache {
public:
    BoundedKitCache(std::size_t budget, std::function<std::size_t(const Kit&)> bytes)
        : budget_(budget), bytes_(std::move(bytes)) {}

    /// The cached kit, marked as the most recently used; null when absent.
    std::shared_ptr<Kit> find(std::string_view key) {
        const auto found = kits_.find(key);
        if (found == kits_.end()) return nullptr;
        touch(key);
        return found->second;
    }
    bool contains(std::string_view key) const { return kits_.find(key) != kits_.end(); }

    void insert(const std::string& key, std::shared_ptr<Kit> kit) {
        kits_[key] = std::move(kit);
        touch(key);
        while (kits_.size() > 1 && totalBytes() > budget_) erase(recency_.front());
    }
    void erase(const std::string& key) {
        kits_.erase(key);
        recency_.remove(key);
    }
    void clear() {
        kits_.clear();
        recency_.clear();
    }

    std::size_t size() const { return kits_.size(); }
    std::size_t totalBytes() const {
        std::size_t total = 0;
        for (const auto& [key, kit] : kits_) total += bytes_(*kit);
        return total;
    }
    const std::map<std::string, std::shared_ptr<Kit>, std::less<>>& kits() const { return kits_; }

private:
    void touch(std::string_view key) {
        for (auto it = recency_.begin(); it != recency_.end(); ++it)
            if (*it == key) {
                recency_.splice(recency_.end(), recency_, it);
                return;
            }
        recency_.emplace_back(key);
    }

    std::size_t budget_;
    std::function<std::size_t(const Kit&)> bytes_;
    std::map<std::string, std::shared_ptr<Kit>, std::less<>> kits_;
    std::list<std::string> recency_;  // least recently used first
};

}  // namespace zevro
