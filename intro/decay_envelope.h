// An exponential decay from 1 at x = 0 to `floor` at x = duration, and 0 beyond: the avatar's
// glow after a touch of the challenge target, its pick-up pulse, and the click bursts. The
// numbers are computed in single precision and kept as doubles.
#pragma once

struct DecayEnvelope {
    double base;      // the factor per unit of x; 0 makes the envelope always 0
    double log_base;  // ln(base), 0 while base is 0
    double floor;
    double duration;

    // The idle envelope: always 0.
    DecayEnvelope() : base(0.0), log_base(0.0), floor(0.0), duration(0.0) {}
    // Falls to `floor_value` over `duration_value` (rounded to float, like the rest).
    DecayEnvelope(double floor_value, double duration_value);
    // Exactly these fields, as a record spells them out.
    static DecayEnvelope from_fields(double base, double log_base, double floor, double duration);

    // exp(x * log_base) for x up to the duration while base > 0, else 0.
    float value(double x) const;
};
