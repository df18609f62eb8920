// The ADSR envelope's evaluation and the process-wide null actuator pointer.
#include "intro/control_signals.h"

#include <new>

namespace {

// Each of the four phases lasts this long until its parameter source supplies a duration.
constexpr double default_phase_ms = 400.0;

// A parameter source holding null never changes.
bool reports_change(shared_pointer<Source<float> >& source, double t) {
    return source.get() && source->changed(t);
}

// A parameter actuator holding null gives a source holding null, which reports_change treats as
// never changing; otherwise the actuator makes the source.
shared_pointer<Source<float> > source_of(shared_pointer<Actuator<float> >& actuator) {
    if (!actuator.get()) return shared_pointer<Source<float> >();
    return actuator->create_source();
}

// r = elapsed / duration, rounded to float.
float fraction(const TimeBoundedState& phase, double t) {
    return static_cast<float>((t - *phase.start) / phase.duration);
}

// A phase of zero or negative duration is never in progress, so fraction never divides by zero.
bool in_progress(const TimeBoundedState& phase, double t) {
    return phase.running() && phase.duration > 0.0 && t - *phase.start <= phase.duration;
}

}  // namespace

// Starts idle: no phase has a start, so value gives 0 until the level source reports a change; the
// parameter sources stay null until refresh, which create_source calls right after construction.
ADSRSource::ADSRSource(unsigned slot, ADSR* made_by)
    : BaseSource<ADSR, float>(slot, made_by),
      attack(default_phase_ms),
      decay(default_phase_ms),
      hold(default_phase_ms),
      release(default_phase_ms),
      sustain(0.0f),
      peak(0.0f),
      last_value(0.0f),
      release_from(0.0f) {}

// The order matters: parameters, then trigger, then phase hand-overs, then the value. With attack
// 400 ms triggered at t = 0, t = 200 gives 0.5 * peak; t = 400 ends attack and starts decay,
// giving 1 * peak.
float ADSRSource::value(double t) {
    if (reports_change(attack_source, t)) attack.duration = attack_source->value(t);
    if (reports_change(decay_source, t)) decay.duration = decay_source->value(t);
    if (reports_change(hold_source, t)) hold.duration = hold_source->value(t);
    if (reports_change(release_source, t)) release.duration = release_source->value(t);
    if (reports_change(sustain_source, t)) sustain = sustain_source->value(t);

    // A trigger restarts from attack at t and drops any phase in progress; peak scales every value
    // until the next trigger.
    if (reports_change(level_source, t)) {
        peak = level_source->value(t);
        attack.start = t;
        decay.start.reset();
        hold.start.reset();
        release.start.reset();
    }

    // Several phases may end in one call: each next phase starts at this call's time.
    if (attack.over(t)) {
        attack.start.reset();
        decay.start = t;
    }
    if (decay.over(t)) {
        decay.start.reset();
        hold.start = t;
    }
    if (hold.over(t)) {
        hold.start.reset();
        release.start = t;
        // The release falls from the unscaled value returned by the previous call, not from
        // sustain as such.
        release_from = last_value;
    }
    if (release.over(t)) release.start.reset();

    float v = 0.0f;
    if (in_progress(attack, t)) {
        v = fraction(attack, t);
    } else if (in_progress(decay, t)) {
        // From 1 down to sustain: with sustain 0.25, halfway through gives (0.25 - 1) * 0.5 + 1 =
        // 0.625.
        v = (sustain - 1.0f) * fraction(decay, t) + 1.0f;
    } else if (in_progress(hold, t)) {
        v = sustain;
    } else if (in_progress(release, t)) {
        v = release_from - release_from * fraction(release, t);
    }
    last_value = v;
    return v * peak;
}

bool ADSRSource::changed(double) { return true; }

void ADSRSource::refresh() {
    if (!owner) return;  // the ADSR has gone: keep the sources held
    level_source = source_of(owner->level);
    attack_source = source_of(owner->attack);
    decay_source = source_of(owner->decay);
    sustain_source = source_of(owner->sustain);
    hold_source = source_of(owner->hold);
    release_source = source_of(owner->release);
}

ADSR::ADSR(unsigned table_capacity, const shared_pointer<Actuator<float> >& level_actuator,
           const shared_pointer<Actuator<float> >& attack_actuator,
           const shared_pointer<Actuator<float> >& decay_actuator,
           const shared_pointer<Actuator<float> >& sustain_actuator,
           const shared_pointer<Actuator<float> >& hold_actuator,
           const shared_pointer<Actuator<float> >& release_actuator)
    : BaseActuator<float>(table_capacity),
      level(level_actuator),
      attack(attack_actuator),
      decay(decay_actuator),
      sustain(sustain_actuator),
      hold(hold_actuator),
      release(release_actuator) {}

// Detaches every live source so its destructor skips release_source on a deleted ADSR; the cast
// holds because make_source only makes ADSRSource.
ADSR::~ADSR() {
    for (unsigned i = 0; i < capacity; ++i) {
        if (used[i]) static_cast<ADSRSource*>(sources[i])->owner = nullptr;
    }
}

Source<float>* ADSR::make_source(unsigned index) { return new ADSRSource(index, this); }

namespace {

// Shared by every initialiser that includes the header, so the pointer is made by the first
// and released by the last, whatever order the translation units start in.
int null_actuator_users = 0;
// The storage is raw and the counter is constant-initialised before any dynamic initialiser runs,
// so the pointer's lifetime follows the counter, not this file's initialisation order.
alignas(shared_pointer<NullActuator<float> >) unsigned char
    null_actuator_storage[sizeof(shared_pointer<NullActuator<float> >)];

}  // namespace

shared_pointer<NullActuator<float> >& null_actuator_pointer() {
    return *std::launder(reinterpret_cast<shared_pointer<NullActuator<float> >*>(null_actuator_storage));
}

NullActuatorPointerInit::NullActuatorPointerInit() {
    if (null_actuator_users++ == 0) new (null_actuator_storage) shared_pointer<NullActuator<float> >();
}

NullActuatorPointerInit::~NullActuatorPointerInit() {
    if (--null_actuator_users == 0) null_actuator_pointer().~shared_pointer();
}
