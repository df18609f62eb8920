// The decay envelope's construction and value, in the single-precision functions so every
// build computes the same glow and the same clicks.
#include "intro/decay_envelope.h"

#include "library/float_math.h"

namespace {

// Rounds to float. GCC 12 at -O2 folds a pair of neighbouring double -> float -> double round
// trips into nothing when it vectorizes them; going through a volatile keeps each rounding.
float single(double x) {
    volatile float rounded = static_cast<float>(x);
    return rounded;
}

}  // namespace

DecayEnvelope::DecayEnvelope(double floor_value, double duration_value)
    : base(0.0), log_base(0.0), floor(single(floor_value)), duration(single(duration_value)) {
    float k = float_exp(float_log(static_cast<float>(floor)) / static_cast<float>(duration));
    base = k;
    if (k > 0.0f) log_base = float_log(k);
}

DecayEnvelope DecayEnvelope::from_fields(double base, double log_base, double floor,
                                         double duration) {
    DecayEnvelope e;
    e.base = base;
    e.log_base = log_base;
    e.floor = floor;
    e.duration = duration;
    return e;
}

float DecayEnvelope::value(double x) const {
    if (!(x <= duration) || !(base > 0.0)) return 0.0f;
    return float_exp(static_cast<float>(x * log_base));
}
