#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/ISO8601Date.h"
#include "ZevroCore/DSP/LoudnessSnapshot.h"
#include "ZevroMonitorApp/Loudness/LoudnessHistory.h"
#include "ZevroMonitorApp/Loudness/MeteringTarget.h"

namespace zevro {

/// The two loudness histories and their files: each install starts a pair of
/// "loudness-history/<stamp>-source.jsonl" and "...-monitor.jsonl" files.
/// Never installed, the histories only keep memory. Main thread.
class LoudnessHistoryStore {
public:
    static LoudnessHistoryStore& shared();
    LoudnessHistoryStore();

    /// The current histories; an install replaces them, earlier holders keep the old ones.
    std::shared_ptr<LoudnessHistory> source() const { return source_; }
    std::shared_ptr<LoudnessHistory> monitor() const { return monitor_; }
    std::shared_ptr<LoudnessHistory> history(MeteringTarget target) const;

    void ingest(const LoudnessSnapshot& snapshot, MeteringTarget target);
    void markTrack(const std::string& name, MeteringTarget target);
    void reset(MeteringTarget target);
    /// Both histories written out; returns when their lines are on disk.
    void flushAll();

    /// New histories with files named after now (UTC), keeping each clock and
    /// re-making the markers by name at the present time. Writes nothing yet.
    void installStore(const std::filesystem::path& directory);
    void installStore(const std::filesystem::path& directory, platform::SystemTime now);
    /// Deletes that target's file (a failure is ignored) and forgets it; the
    /// history keeps its file name, so its next batch makes the file again.
    void removeStore(const std::string& target);
    std::optional<std::filesystem::path> storeURL(const std::string& target) const;

private:
    std::shared_ptr<LoudnessHistory> source_;
    std::shared_ptr<LoudnessHistory> monitor_;
    std::map<std::string, std::filesystem::path> storeURLs_;
};

}  // namespace zevro
