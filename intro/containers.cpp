// The production's numeric helpers that go with its containers: the random unit vector drawn
// from the process-wide generator, and the scene's angle function.
#include "intro/containers.h"

#include <cmath>

#include "library/float_math.h"
#include "library/random.h"

namespace {

// One coordinate in [-1, 1]: the generator's full 32-bit range mapped in double, then rounded.
float random_coordinate() {
    double r = static_cast<double>(random_next());
    return static_cast<float>(2.0 * r / 4294967295.0 - 1.0);
}

}  // namespace

void random_direction(float* x, float* y) {
    float a, b, s;
    do {
        a = random_coordinate();
        b = random_coordinate();
        s = a * a + b * b;
    } while (s > 1.0f || s == 0.0f);
    *x = (a * a - b * b) / s;
    *y = 2.0f * a * b / s;
}

float scene_angle(float a, float b) {
    // b times the reciprocal, not b / root: the two round differently, and only the product
    // gives the flowers' steps as their petal counts need them (3 / root lands 2 ulps below
    // pi / 6, where the second flower would close with a 13th petal over its first).
    const float reciprocal = 1.0f / float_sqrt(a * (a + 1.0f));
    const float ratio = b * reciprocal;
    return static_cast<float>(std::acos(static_cast<double>(ratio)));
}
