/*
 * Keeps, under one mutex, a map from source to its pending words and an announced flag. add
 * appends to the source's batch, endWakeUp flags the unannounced non-empty batches and returns
 * their sources, and take removes the whole entry, so the next add starts a fresh batch that will
 * be announced again.
 */
#include "Platform/MIDI/MidiBatchQueue.h"

#include <algorithm>

#include "Platform/MIDI/UniversalMidiPacket.h"

namespace zevro::platform {

void MidiBatchQueue::add(std::uint32_t source, std::uint32_t word) {
    std::lock_guard lock(mutex_);
    Pending& batch = pending_[source];
    // A full batch counts one drop even when the word then gets in, since the replaced word is the
    // one lost. A word isMidi1Release rejects is refused; otherwise it erases the oldest word that
    // is not a release, or is refused if every held word already is one.
    if (batch.words.size() >= kMaximumPendingWords) {
        ++dropped_;
        if (!isMidi1Release(word)) return;
        const auto pressed = std::find_if_not(batch.words.begin(), batch.words.end(), isMidi1Release);
        if (pressed == batch.words.end()) return;
        batch.words.erase(pressed);
    }
    batch.words.push_back(word);
}

std::vector<std::uint32_t> MidiBatchQueue::endWakeUp() {
    std::lock_guard lock(mutex_);
    std::vector<std::uint32_t> sources;
    for (auto& [source, batch] : pending_) {
        if (batch.announced || batch.words.empty()) continue;
        batch.announced = true;
        sources.push_back(source);
    }
    return sources;
}

std::vector<std::uint32_t> MidiBatchQueue::take(std::uint32_t source) {
    std::lock_guard lock(mutex_);
    const auto found = pending_.find(source);
    if (found == pending_.end()) return {};
    std::vector<std::uint32_t> words = std::move(found->second.words);
    pending_.erase(found);
    return words;
}

std::uint64_t MidiBatchQueue::droppedWords() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void MidiBatchQueue::clear() {
    std::lock_guard lock(mutex_);
    pending_.clear();
}

}  // namespace zevro::platform
