#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AudioShims/MaskWord.h"
#include "Platform/RealTime/UnfairLock.h"

namespace zevro {

/// Plan state of a set that keeps nothing beyond the common fields.
struct NoPlanExtras {};

/// What a target set's render side runs: the entries in plan order and the
/// state published with them.
template <typename Entry, typename Extras = NoPlanExtras>
struct TargetPlan {
    std::vector<std::shared_ptr<Entry>> entries;
    /// Channels held silent because the last plan was refused.
    std::uint64_t silentChannels = 0;
    /// Description of the refused plan in force.
    std::optional<std::string> error;
    double rate = 0.0;
    std::int64_t width = 0;
    Extras extras{};
};

/// What pollers read: a plan as it was published, with every entry's target
/// copied at that moment (editors change targets in place under the gate).
template <typename Entry, typename Extras = NoPlanExtras>
struct TargetView {
    using Target = decltype(Entry::target);
    TargetPlan<Entry, Extras> plan;
    /// `targets[i]` belongs to `plan.entries[i]`.
    std::vector<Target> targets;
};

/// The hand-over every per-target set of the render path shares. Writers
/// serialise on `writers`, prepare the next plan with no lock the audio thread
/// wants, and swap it in under the short `gate`, which the audio thread only
/// tries. Each swap also publishes an immutable view beside the gate, so a
/// poller never holds the gate and a render pass never finds it busy because
/// of a read. Replaced plans go back to the writer, which releases them
/// outside the gate. Replaced views are kept on a retire list until no poller
/// holds them and are freed by the next writer, so a poller never drops the
/// last reference to a plan (and with it racks and plug-ins).
template <typename Entry, typename Extras = NoPlanExtras>
class TargetSet {
public:
    using Plan = TargetPlan<Entry, Extras>;
    using View = TargetView<Entry, Extras>;

    /// A poller's hold on a published view. Let go under the view lock, so the
    /// writer that frees retired views sees every poller's release.
    class ViewHandle {
    public:
        ViewHandle(ViewHandle&& other) noexcept : owner_(other.owner_), view_(std::move(other.view_)) {}
        ViewHandle(const ViewHandle&) = delete;
        ViewHandle& operator=(const ViewHandle&) = delete;
        ViewHandle& operator=(ViewHandle&&) = delete;
        ~ViewHandle() {
            if (!view_) return;
            std::lock_guard guard(owner_->viewLock_);
            view_.reset();
        }

        const View& operator*() const noexcept { return *view_; }
        const View* operator->() const noexcept { return view_.get(); }
        const View* get() const noexcept { return view_.get(); }
        friend bool operator==(const ViewHandle& a, const ViewHandle& b) noexcept { return a.view_ == b.view_; }

    private:
        friend class TargetSet;
        ViewHandle(const TargetSet* owner, std::shared_ptr<const View> view) : owner_(owner), view_(std::move(view)) {}
        const TargetSet* owner_;
        std::shared_ptr<const View> view_;
    };

    TargetSet() : view_{0, std::make_shared<const View>()} {}
    ~TargetSet() = default;
    TargetSet(const TargetSet&) = delete;
    TargetSet& operator=(const TargetSet&) = delete;

    /// Held by `configure` and `clear` for their whole call.
    [[nodiscard]] std::unique_lock<std::mutex> lockWriters() { return std::unique_lock(writers_); }

    /// Control thread: a copy of the plan in force, taken under the gate.
    Plan current() {
        std::lock_guard guard(gate_);
        return plan_;
    }

    /// Control thread: runs `work` on the plan in force under the gate.
    template <typename Work>
    decltype(auto) underGate(Work&& work) {
        std::lock_guard guard(gate_);
        return std::forward<Work>(work)(plan_);
    }

    /// Control thread, writers held: claims `claim` in ownership so either
    /// plan's channels stay covered during the swap, then under the gate runs
    /// `handOver(next, inForce)`, swaps `next` in, stores `owned` in ownership
    /// when given and builds the view. Returns the replaced plan.
    template <typename HandOver>
    [[nodiscard]] Plan adopt(Plan next, std::uint64_t claim, std::optional<std::uint64_t> owned,
                             HandOver&& handOver) {
        if (claim != 0) ownership_.store(ownership_.load() | claim);
        Published published;
        {
            std::lock_guard guard(gate_);
            std::forward<HandOver>(handOver)(next, static_cast<const Plan&>(plan_));
            std::swap(plan_, next);
            if (owned) ownership_.store(*owned);
            published = viewLocked();
        }
        store(std::move(published));
        return next;
    }

    [[nodiscard]] Plan adopt(Plan next, std::uint64_t claim = 0, std::optional<std::uint64_t> owned = std::nullopt) {
        return adopt(std::move(next), claim, owned, [](Plan&, const Plan&) {});
    }

    /// Control thread: lets `edit` change the plan in force under the gate;
    /// when it answers true the change is published.
    template <typename Edit>
    bool amend(Edit&& edit) {
        Published published;
        {
            std::lock_guard guard(gate_);
            if (!std::forward<Edit>(edit)(plan_)) return false;
            published = viewLocked();
        }
        store(std::move(published));
        return true;
    }

    /// Pollers: the last published view; never touches the gate.
    ViewHandle view() const {
        std::lock_guard guard(viewLock_);
        return ViewHandle(this, view_.view);
    }

    /// Control thread: frees the replaced views no poller holds any more.
    /// Writers call it on every swap; returns how many views are still held.
    std::size_t releaseRetiredViews() {
        std::vector<std::shared_ptr<const View>> released;
        std::size_t held = 0;
        {
            std::lock_guard guard(viewLock_);
            auto kept = retiredViews_.begin();
            for (auto& view : retiredViews_) {
                // Pollers copy and drop views only under this lock, so a count of one is final.
                if (view.use_count() == 1) {
                    released.push_back(std::move(view));
                } else {
                    *kept++ = std::move(view);
                }
            }
            retiredViews_.erase(kept, retiredViews_.end());
            held = retiredViews_.size();
        }
        return held;  // `released` is freed here, outside the lock
    }

    /// Audio thread: runs `pass` on the plan in force when the gate is free.
    template <typename Pass>
    bool tryRender(Pass&& pass) noexcept {
        if (!gate_.tryLock()) return false;
        std::forward<Pass>(pass)(static_cast<const Plan&>(plan_));
        gate_.unlock();
        return true;
    }

    MaskWord& ownership() noexcept { return ownership_; }
    const MaskWord& ownership() const noexcept { return ownership_; }
    MaskWord& publication() noexcept { return publication_; }
    const MaskWord& publication() const noexcept { return publication_; }

private:
    friend struct TargetSetTestAccess;
    struct Published {
        std::uint64_t sequence = 0;
        std::shared_ptr<const View> view;
    };

    Published viewLocked() {
        auto view = std::make_shared<View>();
        view->plan = plan_;
        view->targets.reserve(plan_.entries.size());
        for (const auto& entry : plan_.entries) view->targets.push_back(entry->target);
        return {++sequence_, std::move(view)};
    }

    /// Views are stored after the gate is released, so a poller holding the
    /// view lock can never stretch a swap; the sequence keeps a late store
    /// from replacing a newer view. The view left over is retired.
    void store(Published published) {
        {
            std::lock_guard guard(viewLock_);
            if (published.sequence > view_.sequence) std::swap(view_, published);
            if (published.view) retiredViews_.push_back(std::move(published.view));
        }
        releaseRetiredViews();
    }

    std::mutex writers_;
    platform::UnfairLock gate_;
    Plan plan_;
    std::uint64_t sequence_ = 0;
    MaskWord ownership_;
    MaskWord publication_;
    mutable std::mutex viewLock_;
    Published view_;
    std::vector<std::shared_ptr<const View>> retiredViews_;
};

}  // namespace zevro
