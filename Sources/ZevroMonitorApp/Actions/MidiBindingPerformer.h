#pragma once

#include "ZevroMonitorApp/Actions/MidiBinding.h"
#include "ZevroMonitorApp/Actions/MidiBindingTarget.h"
#include "ZevroMonitorApp/Actions/MidiEvent.h"

namespace zevro {

/// dB per step of a relative control.
inline constexpr float kMidiRelativeStepDB = 0.5f;

/// The owner string of a momentary talkback hold: "native-midi-" and the
/// binding's identity.
std::string midiControlOwner(const MidiBinding& binding);

/// Performs `binding` for one event that matched it; a value that is not
/// finite, or a binding that cannot act, does nothing.
void performMidiBinding(const MidiBinding& binding, const MidiEvent& event, MidiBindingTarget& target);

}  // namespace zevro
