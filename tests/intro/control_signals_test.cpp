#include "intro/control_signals.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A source of one value that reports a change only at the listed times (every time when the
// list is empty and `always` is set).
struct ScriptedSource : Source<float> {
    float v;
    std::vector<double> change_times;
    bool always;
    int* refreshes;
    ScriptedSource(float value, std::vector<double> times, bool every_time, int* refresh_count)
        : v(value), change_times(std::move(times)), always(every_time), refreshes(refresh_count) {}
    float value(double) override { return v; }
    bool changed(double t) override {
        if (always) return true;
        for (double c : change_times)
            if (c == t) return true;
        return false;
    }
    void refresh() override {
        if (refreshes) ++*refreshes;
    }
};

struct ScriptedActuator : Actuator<float> {
    float v;
    std::vector<double> change_times;
    bool always;
    int made = 0;
    ScriptedActuator(float value, std::vector<double> times, bool every_time)
        : v(value), change_times(std::move(times)), always(every_time) {}
    shared_pointer<Source<float> > create_source() override {
        ++made;
        return shared_pointer<Source<float> >(new ScriptedSource(v, change_times, always, nullptr));
    }
};

shared_pointer<Actuator<float> > constant(float v) {
    return shared_pointer<Actuator<float> >(new ScriptedActuator(v, {}, true));
}
shared_pointer<Actuator<float> > trigger_at(float v, std::vector<double> times) {
    return shared_pointer<Actuator<float> >(new ScriptedActuator(v, std::move(times), false));
}

struct EnvelopeCase {
    const char* name;
    float attack, decay, hold, release;
    std::vector<double> triggers;
    std::vector<double> times;
    std::vector<float> expected;
};

TEST(ADSRSource, RunsAttackDecayHoldReleaseAtTheCallsTimes) {
    const EnvelopeCase cases[] = {
        {"calls every 200 ms", 400, 400, 400, 400, {0},
         {0, 200, 400, 600, 800, 1000, 1200, 1400, 1600, 1800},
         {0, 1.0f, 2.0f, 1.5f, 1.0f, 1.0f, 1.0f, 0.5f, 0, 0}},
        // A phase of duration 0 ends in the call that starts it.
        {"no attack", 0, 400, 400, 400, {0}, {0, 200, 400}, {2.0f, 1.5f, 1.0f}},
        // Several may end in one call; the release then starts from the last value returned.
        {"no decay or hold", 400, 0, 0, 400, {0}, {0, 200, 400, 600, 800},
         {0, 1.0f, 1.0f, 0.5f, 0}},
        // Calls further apart stretch the envelope: each phase starts when a call finds the
        // previous one over.
        {"calls every 300 ms", 400, 400, 400, 400, {0}, {0, 300, 600, 900, 1200},
         {0, 1.5f, 2.0f, 1.25f, 1.0f}},
        // A new trigger restarts the attack from 0 wherever the envelope was.
        {"retrigger", 400, 400, 400, 400, {0, 600}, {0, 200, 400, 600, 800},
         {0, 1.0f, 2.0f, 0, 1.0f}},
        {"never triggered", 400, 400, 400, 400, {}, {0, 200, 400}, {0, 0, 0}},
    };
    for (const EnvelopeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ADSR adsr(4, trigger_at(2.0f, c.triggers), constant(c.attack), constant(c.decay),
                  constant(0.5f), constant(c.hold), constant(c.release));
        shared_pointer<Source<float> > envelope = adsr.create_source();
        ASSERT_TRUE(envelope);
        EXPECT_TRUE(envelope->changed(0));
        for (size_t i = 0; i < c.times.size(); i++) {
            EXPECT_FLOAT_EQ(envelope->value(c.times[i]), c.expected[i]) << "t = " << c.times[i];
        }
    }
}

TEST(ADSRSource, NewSourcesTakeDefaultsAndTolerateNullParameters) {
    // Parameter actuators that hold null give sources holding null: nothing changes, the
    // envelope stays idle and nothing is called through null.
    shared_pointer<Actuator<float> > none;
    ADSR adsr(1, none, none, none, none, none, none);
    shared_pointer<Source<float> > s = adsr.create_source();
    ADSRSource* envelope = static_cast<ADSRSource*>(s.get());
    for (const TimeBoundedState* phase :
         {&envelope->attack, &envelope->decay, &envelope->hold, &envelope->release}) {
        EXPECT_EQ(phase->duration, 400.0);
        EXPECT_FALSE(phase->running());
    }
    EXPECT_EQ(envelope->level_source.get(), nullptr);
    EXPECT_EQ(envelope->value(0), 0.0f);
    EXPECT_EQ(envelope->value(500), 0.0f);

    // A source still holding only some parameters runs on the defaults for the others.
    ADSR partial(1, trigger_at(1.0f, {0}), none, none, none, none, none);
    shared_pointer<Source<float> > p = partial.create_source();
    EXPECT_FLOAT_EQ(p->value(0), 0.0f);
    EXPECT_FLOAT_EQ(p->value(200), 0.5f);
}

TEST(BaseActuator, LendsSlotsAndTakesThemBack) {
    ScriptedActuator* level = new ScriptedActuator(1.0f, {}, true);
    shared_pointer<Actuator<float> > level_ptr(level);
    ADSR adsr(2, level_ptr, constant(1), constant(1), constant(1), constant(1), constant(1));
    shared_pointer<Source<float> > a = adsr.create_source();
    shared_pointer<Source<float> > b = adsr.create_source();
    shared_pointer<Source<float> > c = adsr.create_source();
    EXPECT_TRUE(a);
    EXPECT_TRUE(b);
    EXPECT_FALSE(c);  // the table is full
    EXPECT_EQ(c.use_count(), 1);
    EXPECT_EQ(adsr.live, 2u);
    EXPECT_EQ(level->made, 2);  // each new source refreshed once

    adsr.refresh_sources();
    EXPECT_EQ(level->made, 4);

    ADSRSource* first = static_cast<ADSRSource*>(a.get());
    EXPECT_EQ(first->index, 0u);
    shared_pointer<Source<float> > copy = a;
    a.release();
    EXPECT_EQ(adsr.live, 2u);  // a copy still refers to it
    copy.release();
    EXPECT_EQ(adsr.live, 1u);
    EXPECT_FALSE(adsr.used[0]);

    shared_pointer<Source<float> > again = adsr.create_source();
    EXPECT_EQ(static_cast<ADSRSource*>(again.get())->index, 0u);

    adsr.release_source(2);  // outside the table: nothing
    adsr.release_source(99);
    EXPECT_EQ(adsr.live, 2u);
}

TEST(ADSR, SourcesOutlivingTheirActuatorKeepWorking) {
    shared_pointer<Source<float> > survivor;
    {
        ADSR adsr(1, trigger_at(2.0f, {0}), constant(400), constant(400), constant(0.5f),
                  constant(400), constant(400));
        survivor = adsr.create_source();
    }
    EXPECT_FLOAT_EQ(survivor->value(0), 0.0f);
    EXPECT_FLOAT_EQ(survivor->value(200), 1.0f);
    survivor->refresh();  // no owner to ask: keeps its sources
    EXPECT_FLOAT_EQ(survivor->value(400), 2.0f);
    survivor.release();  // gives its slot back to no one
}

// Built before main by this file's own initialisers, after the header's one.
struct EarlyLook {
    int count;
    bool holds_null;
    EarlyLook()
        : count(null_actuator_pointer().use_count()),
          holds_null(null_actuator_pointer().get() == nullptr) {}
};
EarlyLook early_look;

TEST(NullActuatorPointer, ExistsBeforeMainHoldingNothing) {
    EXPECT_EQ(early_look.count, 1);
    EXPECT_TRUE(early_look.holds_null);
    EXPECT_EQ(&null_actuator_pointer(), &null_actuator_pointer());
    NullActuator<float> none;
    EXPECT_FALSE(none.create_source());
}

}  // namespace
