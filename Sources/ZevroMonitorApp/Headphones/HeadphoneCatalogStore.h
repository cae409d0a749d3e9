#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ZevroMonitorApp/Headphones/HeadphoneCatalog.h"
#include "ZevroMonitorApp/Headphones/HeadphoneProfile.h"
#include "ZevroMonitorApp/Headphones/OpraParser.h"

namespace zevro {

/// The headphone correction catalogue read from the resource folder: the
/// AutoEq files at once, the OPRA snapshot on a worker thread, merged on the
/// main queue with OPRA entries first. Main thread only; never reloaded.
class HeadphoneCatalogStore : public std::enable_shared_from_this<HeadphoneCatalogStore> {
public:
    struct AutoEqSearch {
        std::vector<HeadphoneCatalogEntry> entries;
        std::optional<std::string> version;
    };
    struct AutoEqIndexFile {
        std::vector<HeadphoneProfile> profiles;
    };
    struct AutoEqIndex {
        std::optional<AutoEqIndexFile> file;
        std::int64_t rejected = 0;
    };
    struct MergeResult {
        std::vector<HeadphoneCatalogEntry> entries;
        bool hasQuorvane = false;
        std::int64_t dropped = 0;
    };
    struct DatasetIdentity {
        std::string source;
        std::string version;
        bool operator==(const DatasetIdentity&) const = default;
    };

    /// Handle of the OPRA stage; `cancel` keeps its result from being applied.
    class OpraLoad {
    public:
        void cancel() const { cancelled_->store(true); }
        bool isCancelled() const { return cancelled_->load(); }

    private:
        std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    };

    /// Runs a job off the main thread; the default starts a detached thread.
    using Launcher = std::function<void(std::function<void()>)>;

    /// Loads the AutoEq stage now and starts the OPRA stage. Never fails.
    static std::shared_ptr<HeadphoneCatalogStore> create(const std::filesystem::path& bundle,
                                                         Launcher launcher = {});
    /// Over the program's resource folder.
    static std::shared_ptr<HeadphoneCatalogStore> create();

    const HeadphoneCatalog& catalog() const { return catalog_; }
    const std::optional<std::string>& autoeqVersion() const { return autoeqVersion_; }
    const std::optional<OpraParser::Stats>& opraStats() const { return opraStats_; }
    std::int64_t autoeqRejectedCount() const { return autoeqRejectedCount_; }
    std::int64_t autoeqDedupedByOPRACount() const { return autoeqDedupedByOPRACount_; }
    bool hasQuorvaneProfile() const { return hasQuorvaneProfile_; }
    const std::filesystem::path& bundle() const { return bundle_; }
    const std::optional<std::string>& opraFailure() const { return opraFailure_; }
    /// Present until the OPRA stage has been applied (pickers show a loading notice).
    const std::optional<OpraLoad>& pendingOpraLoad() const { return pendingOpraLoad_; }

    std::optional<HeadphoneProfile> profile(std::string_view id) const;
    std::optional<DatasetIdentity> datasetIdentity(std::string_view id) const;
    std::string dataVersionLabel() const;
    std::optional<std::filesystem::path> opraLogoURL() const { return opraLogoURL(bundle_); }

    static std::optional<std::filesystem::path> opraLogoURL(const std::filesystem::path& bundle);
    static std::optional<std::filesystem::path> devCheckoutURL(std::string_view resource, std::string_view ext);

    static AutoEqSearch loadAutoEqSearch(const std::filesystem::path& bundle);
    static AutoEqSearch parseAutoEqSearch(std::string_view data);
    static AutoEqIndex loadAutoEqIndex(const std::filesystem::path& bundle);
    static AutoEqIndex parseAutoEqIndex(std::string_view data);
    static MergeResult merge(const std::vector<HeadphoneCatalogEntry>& autoeq,
                             const std::vector<OpraParser::Entry>& opra);

    /// The name of the OPRA snapshot among the resources (".jsonl").
    static constexpr std::string_view opraSnapshotName = "opra-database_v1";

private:
    struct Token {};

public:
    HeadphoneCatalogStore(Token, std::filesystem::path bundle);

private:
    static void loadOpraOnDetached(const std::weak_ptr<HeadphoneCatalogStore>& weakStore, OpraLoad load);
    void applyOpra(OpraParser::BundleResult result);

    HeadphoneCatalog catalog_;
    std::optional<std::string> autoeqVersion_;
    std::optional<OpraParser::Stats> opraStats_;
    std::int64_t autoeqRejectedCount_ = 0;
    std::int64_t autoeqDedupedByOPRACount_ = 0;
    bool hasQuorvaneProfile_ = false;
    std::filesystem::path bundle_;
    std::unordered_map<std::string, HeadphoneProfile> profilesByID_;
    std::optional<std::string> opraFailure_;
    std::optional<OpraLoad> pendingOpraLoad_;
};

}  // namespace zevro
