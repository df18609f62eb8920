// Control signals for the production's sound: a Source gives a value for a time (ms), an
// Actuator makes sources, BaseActuator lends the sources it made slots in a fixed table so it
// can refresh them all, and ADSR is an actuator of attack-decay-hold-release envelopes whose
// six parameters are themselves sources made by six parameter actuators. Everything is held
// through shared_pointer. The only object of the family alive in a normal run is the
// process-wide null actuator pointer, built before main and released at exit.
#pragma once

#include <optional>

#include "intro/containers.h"

template <typename T>
struct Source {
    virtual ~Source() {}
    virtual T value(double t) = 0;
    // Whether the value may have changed since the last call.
    virtual bool changed(double t) = 0;
    // Re-reads what the source depends on.
    virtual void refresh() = 0;
};

template <typename T>
struct Actuator {
    virtual ~Actuator() {}
    virtual shared_pointer<Source<T> > create_source() = 0;
};

// The actuator of nothing: its sources are pointers to null.
template <typename T>
struct NullActuator : Actuator<T> {
    shared_pointer<Source<T> > create_source() override { return shared_pointer<Source<T> >(); }
};

// An actuator that keeps a table of the sources it made. Slots are lent: a source gives its slot
// back when its last reference goes. Sources may outlive their actuator only if the subclass
// detaches them first (ADSR does), since a source's destructor calls back into its owner.
template <typename T>
struct BaseActuator : Actuator<T> {
    bool* used;
    Source<T>** sources;
    unsigned live;  // sources made and not yet released
    unsigned capacity;

    explicit BaseActuator(unsigned table_capacity)
        : used(new bool[table_capacity]()),
          sources(new Source<T>*[table_capacity]()),
          live(0),
          capacity(table_capacity) {}
    // Releases no source, only the table itself.
    ~BaseActuator() override {
        delete[] sources;
        delete[] used;
    }
    BaseActuator(const BaseActuator&) = delete;
    BaseActuator& operator=(const BaseActuator&) = delete;

    // The lowest free slot gets a new source, refreshed before it is handed out; a full table
    // gives a pointer to null.
    shared_pointer<Source<T> > create_source() override {
        for (unsigned i = 0; i < capacity; ++i) {
            if (used[i]) continue;
            used[i] = true;
            live += 1;
            sources[i] = make_source(i);
            sources[i]->refresh();
            return shared_pointer<Source<T> >(sources[i]);
        }
        return shared_pointer<Source<T> >();
    }
    // Called by a source's destructor; an index outside the table (or a slot already free)
    // changes nothing.
    virtual void release_source(unsigned index) {
        if (index >= capacity || !used[index]) return;
        used[index] = false;
        sources[index] = nullptr;
        live -= 1;
    }
    virtual Source<T>* make_source(unsigned index) = 0;
    // Refreshes every source in use, in slot order.
    virtual void refresh_sources() {
        for (unsigned i = 0; i < capacity; ++i) {
            if (used[i]) sources[i]->refresh();
        }
    }
};

// A source that sits in a slot of its owner's table.
template <typename Owner, typename T>
struct BaseSource : Source<T> {
    unsigned index;
    Owner* owner;  // null once the owner has gone

    BaseSource(unsigned slot, Owner* made_by) : index(slot), owner(made_by) {}
    ~BaseSource() override {
        if (owner) owner->release_source(index);
    }
    void refresh() override {}
};

// One envelope phase: running while it has a start.
struct TimeBoundedState {
    double duration;
    std::optional<double> start;

    explicit TimeBoundedState(double ms = 0.0) : duration(ms), start() {}
    virtual ~TimeBoundedState() {}

    bool running() const { return start.has_value(); }
    // Running and at least its duration old at t.
    bool over(double t) const { return start && t - *start >= duration; }
};

struct ADSR;

// One envelope: idle (value 0) until its level source reports a change, then attack, decay,
// hold and release, each for its duration, unless a new trigger restarts it. A phase starts at
// the time of the call that finds the previous one over.
struct ADSRSource : BaseSource<ADSR, float> {
    TimeBoundedState attack;
    TimeBoundedState decay;
    TimeBoundedState hold;
    TimeBoundedState release;
    float sustain;
    float peak;          // scale of the output, taken from the level source at each trigger
    float last_value;    // the unscaled value last returned
    float release_from;  // the unscaled value when the release began
    shared_pointer<Source<float> > level_source;
    shared_pointer<Source<float> > attack_source;
    shared_pointer<Source<float> > decay_source;
    shared_pointer<Source<float> > sustain_source;
    shared_pointer<Source<float> > hold_source;
    shared_pointer<Source<float> > release_source;

    ADSRSource(unsigned slot, ADSR* made_by);

    float value(double t) override;
    bool changed(double t) override;
    // Takes a fresh source from each of the owner's six parameter actuators.
    void refresh() override;
};

struct ADSR : BaseActuator<float> {
    shared_pointer<Actuator<float> > level;
    shared_pointer<Actuator<float> > attack;
    shared_pointer<Actuator<float> > decay;
    shared_pointer<Actuator<float> > sustain;
    shared_pointer<Actuator<float> > hold;
    shared_pointer<Actuator<float> > release;

    ADSR(unsigned table_capacity, const shared_pointer<Actuator<float> >& level_actuator,
         const shared_pointer<Actuator<float> >& attack_actuator,
         const shared_pointer<Actuator<float> >& decay_actuator,
         const shared_pointer<Actuator<float> >& sustain_actuator,
         const shared_pointer<Actuator<float> >& hold_actuator,
         const shared_pointer<Actuator<float> >& release_actuator);
    // Detaches the sources still alive (they keep working but no longer refresh), then the six
    // parameters go, last first.
    ~ADSR() override;

    Source<float>* make_source(unsigned index) override;
};

// The process-wide pointer to no actuator: constructed once before any initialiser that
// includes this header runs, released once after the last of them has been destroyed.
shared_pointer<NullActuator<float> >& null_actuator_pointer();

struct NullActuatorPointerInit {
    NullActuatorPointerInit();
    ~NullActuatorPointerInit();
};
static NullActuatorPointerInit null_actuator_pointer_init;
