#include "ZevroCore/Hosting/PluginLatencyObservation.h"

#include "AudioShims/MaskWord.h"

namespace zevro {

class PluginLatencyObservation::Context {
public:
    explicit Context(std::shared_ptr<PluginLatencyChanges> changes) : changes_(std::move(changes)), active_(1) {}
    ~Context() { settle(); }

    static void callback(void* context, bool prior) { static_cast<Context*>(context)->notify(prior); }

    void notify(bool prior) noexcept {
        if (active_.load() == 0) return;
        if (prior) {
            changes_->beginAnnouncedChange();
            paired_.fetchAdd(1);
            // Teardown may have drained the pairs just before we added ours.
            if (active_.load() == 0) drain();
            return;
        }
        if (paired_.tryDecrement()) {
            changes_->finishAnnouncedChange();
        } else if (active_.load() == 1) {
            changes_->markChanged();  // a completion nobody announced
        }
    }

    /// Ends the observation's share of the tracker: no more counting, and
    /// every announcement still open is finished.
    void settle() noexcept {
        active_.store(0);
        drain();
    }

private:
    void drain() noexcept {
        while (paired_.tryDecrement()) changes_->finishAnnouncedChange();
    }

    std::shared_ptr<PluginLatencyChanges> changes_;
    MaskWord paired_;
    MaskWord active_;
};

PluginLatencyObservation::PluginLatencyObservation(std::shared_ptr<platform::AudioUnit> unit,
                                                   std::shared_ptr<PluginLatencyChanges> changes)
    : context_(std::make_unique<Context>(std::move(changes))), unit_(std::move(unit)) {
    observation_ = unit_->addLatencyObserver(platform::LatencyObserver{&Context::callback, context_.get()});
}

PluginLatencyObservation::~PluginLatencyObservation() {
    context_->settle();
    unit_->removeLatencyObserver(observation_);
    // The context settles once more when it is released, for a prior call
    // that ran between the first settle and the removal.
    context_.reset();
}

}  // namespace zevro
