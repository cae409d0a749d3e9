#pragma once

#include "ZevroMonitorApp/Actions/HotKeyAction.h"
#include "ZevroMonitorApp/Cue/TalkbackControlRuntime.h"

namespace zevro {

/// What a performed MIDI binding acts on: the action dispatcher and the
/// engine bridge's CUT, DIM, volume, DIM level and talkback entries. The
/// levels are in dB; the receiver clamps them to its ranges.
class MidiBindingTarget {
public:
    virtual ~MidiBindingTarget() = default;

    virtual void dispatch(HotKeyAction action) = 0;
    virtual void setMuted(bool muted) = 0;
    virtual void setDimmed(bool dimmed) = 0;
    virtual void setVolumeDB(float dB) = 0;
    virtual void setDimDB(float dB) = 0;
    virtual void performTalkbackEvent(const TalkbackControlRuntime::Event& event, bool fromRemote) = 0;

    /// The volume last asked for.
    virtual float requestedVolumeDB() const = 0;
    /// The present DIM level.
    virtual float dimDB() const = 0;
};

}  // namespace zevro
