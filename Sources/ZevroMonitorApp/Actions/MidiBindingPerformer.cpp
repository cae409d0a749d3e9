/*
 * Carries out one matched MIDI binding against a MidiBindingTarget. `performMidiBinding` drops
 * values that are not finite, then picks a handler by mode. Toggle fires the action on a press,
 * and momentary follows both press and release. Absolute maps the control's position onto a dB
 * range, and relative adds steps of `kMidiRelativeStepDB` to the current level.
 */
#include "ZevroMonitorApp/Actions/MidiBindingPerformer.h"

#include <algorithm>
#include <cmath>

namespace zevro {
namespace {

using Mode = MidiBinding::BindingMode;
using Case = MidiControlKind::Case;

void toggle(const MidiBinding& binding, const MidiEvent& event, MidiBindingTarget& target) {
    const float v = event.value;
    // A CC counts as pressed from 64 up and a note from any non-zero velocity (a note off arrives
    // as 0). Every pitch-bend event counts as pressed.
    const bool pressed = event.kind.which == Case::cc ? v >= 64 : (event.kind.which == Case::note ? v > 0 : true);
    if (!pressed) return;
    if (const auto action = binding.action()) target.dispatch(*action);
}

void momentary(const MidiBinding& binding, const MidiEvent& event, MidiBindingTarget& target) {
    const auto action = binding.action();
    if (!action) return;
    // Any non-zero value holds the control down, and 0 releases it.
    const bool down = event.value > 0;
    switch (*action) {
        case HotKeyAction::cut: target.setMuted(down); break;
        case HotKeyAction::dim: target.setDimmed(down); break;
        case HotKeyAction::talkbackMomentary:
            // The owner string ties the release to the hold that the press started; `false` marks
            // the event as not coming from a remote.
            target.performTalkbackEvent(TalkbackControlRuntime::Event::held(down, midiControlOwner(binding)), false);
            break;
        default:
            // Other actions have no release, so they fire only on the press.
            if (down) target.dispatch(*action);
            break;
    }
}

void absolute(const MidiBinding& binding, const MidiEvent& event, MidiBindingTarget& target) {
    const float v = event.value;
    // Pitch bend maps from -1..+1 as (v+1)/2 and CC or note as v/127, clamped to 0..1. For volume,
    // CC 127 gives 0 dB, CC 0 gives -60 dB and a centred pitch bend gives -30 dB; DIM spans -30 to
    // 0 dB.
    const float n = std::clamp(event.kind.which == Case::pitchBend ? (v + 1.0f) * 0.5f : v / 127.0f, 0.0f, 1.0f);
    const auto special = binding.special();
    if (special == MidiSpecialTarget::volumeDB) {
        target.setVolumeDB(60.0f * n - 60.0f);
    } else if (special == MidiSpecialTarget::dimDB) {
        target.setDimDB(30.0f * n - 30.0f);
    }
}

void relative(const MidiBinding& binding, const MidiEvent& event, MidiBindingTarget& target) {
    if (event.kind.which != Case::cc || !binding.relativeEncoding) return;
    // Clamping before the cast keeps out-of-range floats from wrapping in the byte.
    const auto raw = static_cast<std::uint8_t>(std::clamp(event.value, 0.0f, 127.0f));
    const int steps = MidiBinding::delta(*binding.relativeEncoding, raw);
    if (steps == 0) return;
    // A raw value of 3 in two's complement is 3 steps, which is +1.5 dB.
    const float change = static_cast<float>(steps) * kMidiRelativeStepDB;
    const auto special = binding.special();
    if (special == MidiSpecialTarget::volumeDB) {
        // Steps add to the volume last asked for, so quick turns build on each other's requests.
        target.setVolumeDB(target.requestedVolumeDB() + change);
    } else if (special == MidiSpecialTarget::dimDB) {
        target.setDimDB(target.dimDB() + change);
    }
}

}  // namespace

std::string midiControlOwner(const MidiBinding& binding) { return "native-midi-" + binding.identity(); }

void performMidiBinding(const MidiBinding& binding, const MidiEvent& event, MidiBindingTarget& target) {
    if (!std::isfinite(event.value)) return;
    switch (binding.mode) {
        case Mode::toggle: toggle(binding, event, target); break;
        case Mode::momentary: momentary(binding, event, target); break;
        case Mode::absolute: absolute(binding, event, target); break;
        case Mode::relative: relative(binding, event, target); break;
    }
}

}  // namespace zevro
