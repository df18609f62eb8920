#include "intro/decay_envelope.h"

#include <gtest/gtest.h>

#include <cmath>

#include "library/float_math.h"

namespace {

TEST(DecayEnvelope, FallsFromOneToItsFloorAndStops) {
    struct Case { double floor, duration, x; float value; float tolerance; };
    const Case cases[] = {
        {0.01, 1000, 0, 1.0f, 0},
        {0.01, 1000, 500, 0.1f, 1e-5f},
        {0.01, 1000, 1000, 0.01f, 1e-6f},
        {0.01, 1000, 1000.5, 0.0f, 0},  // past the duration
        {0.01, 850, 0, 1.0f, 0},        // the pick-up pulse's start
        {0.01, 4410, 2205, 0.1f, 1e-5f},  // a click burst at 44100 Hz, end of its window
        {0.0, 1000, 10, 0.0f, 0},  // a floor of 0 gives base 0: always 0
        {0.01, 0, 0, 0.0f, 0},     // so does a duration of 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.floor << " over " << c.duration << " at " << c.x);
        DecayEnvelope e(c.floor, c.duration);
        EXPECT_NEAR(e.value(c.x), c.value, c.tolerance);
    }
}

TEST(DecayEnvelope, FieldsAreSinglePrecisionWidened) {
    DecayEnvelope e(0.01, 1000.0);
    float k = float_exp(float_log(0.01f) / 1000.0f);
    EXPECT_EQ(e.base, double(k));
    EXPECT_EQ(e.log_base, double(float_log(k)));
    EXPECT_EQ(e.floor, double(0.01f));
    EXPECT_EQ(e.duration, 1000.0);
    DecayEnvelope click(0.01, 4410.0);
    EXPECT_NEAR(click.base, 0.998956, 1e-6);
    EXPECT_EQ(click.value(100.0), float_exp(100.0f * float_log(float(click.base))));
}

TEST(DecayEnvelope, IdleEnvelopesAreZeroEverywhere) {
    // The avatar's glow before the first touch: base 0 with a floor and a vast duration.
    const DecayEnvelope idle[] = {
        DecayEnvelope(),
        DecayEnvelope::from_fields(0.0, 0.0, double(0.01f), double(1e20f)),
    };
    for (const DecayEnvelope& e : idle) {
        for (double x : {0.0, 100.0, 1e6}) EXPECT_EQ(e.value(x), 0.0f) << x;
    }
    EXPECT_EQ(idle[1].floor, 0.009999999776482582);
    EXPECT_EQ(idle[1].duration, 1.0000000200408773e20);
}

}  // namespace
