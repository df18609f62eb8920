// intro/challenge: start, phases, rates and texts of the key-press challenge; see challenge.h.
#include "intro/challenge.h"

#include <GL/gl.h>

#include "intro/game.h"
#include "intro/levels.h"
#include "intro/text.h"

namespace {

// The announcement lasts this long in phase 1 before counting starts.
constexpr double announce_ms = 2000.0;
// Counting lasts this long in phase 2, measured from the phase change.
constexpr double count_ms = 10000.0;

void end_challenge(MapGame* game) {
    game->challenge_active = false;
    // The mode goes back to 0 through a request, with the flag set so the request is acted on.
    game->avatar.requested_mode = 0;
    game->avatar.mode_request = true;
    // The target is gone; were on_spot left set, a left-control press before the next step
    // would request the challenge again and its start would zero the score.
    game->avatar.on_spot = false;
    // Every challenge target in every slot is hidden, not only the first one found.
    for (MapGame::object_slot_t& slot : game->objects)
        for (unsigned k = 0; k < 4; ++k)
            if (slot.kind[k] == OBJECT_CHALLENGE_TARGET) slot.present[k] = false;
}

}  // namespace

void challenge_start(MapGame* game) {
    game->challenge_active = true;
    game->challenge_over = false;
    game->challenge_elapsed = 0.0;
    game->press_count = 0;
    game->last_press_time = 0.0;
    game->last_interval = 0.0;
    game->last_two_intervals = 0.0;
    game->max_rate = 0.0;
    game->best_rate = 0.0;
    game->sampled_rate = 0.0;
    game->sample_time = 0.0;
    game->challenge_phase = 1;
    // Phase timing is measured from the game clock at this moment.
    game->challenge_phase_start = game->clock;
}

void challenge_frame(MapGame* game) {
    // An orthographic box from -1 to 1 places the texts and numbers below in those coordinates.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -1, 10);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    const double t = game->clock - game->challenge_phase_start;
    // The end comes one frame after the counting time has run out.
    if (game->challenge_over) {
        end_challenge(game);
        return;
    }
    if (game->challenge_phase == 1) {
        // The frame that changes phase draws nothing, and phase 2 starts from t = 0.
        if (t > announce_ms) {
            game->challenge_phase = 2;
            game->challenge_phase_start = game->clock;
            return;
        }
        intro_draw_text("beat ostrelind!", 0.0f, 0.0f, INTRO_TEXT_CENTRE);
        intro_draw_text("challenge: 10 seconds", 0.0f, -0.22f, INTRO_TEXT_CENTRE);
        return;
    }
    if (game->challenge_phase != 2) return;

    game->challenge_elapsed = t;
    intro_draw_text("beat ostrelind!", 0.0f, 0.0f, INTRO_TEXT_CENTRE);
    intro_draw_text("press! press! press!", 0.0f, -0.11f, INTRO_TEXT_CENTRE);
    intro_draw_text("STARTED !!!", 0.0f, -0.22f, INTRO_TEXT_CENTRE);
    if (game->last_interval > 0.0 && game->last_two_intervals > 0.0) {
        // Three presses over the last two intervals and the time since the last one.
        const double r = 3000.0 / (game->last_two_intervals + t - game->last_press_time);
        if (r >= game->max_rate) game->max_rate = r;
        // The sample is replaced when sample_time is at most r, or when the last sample is more
        // than 1000 ms old.
        if (game->sample_time <= r || game->sample_time + 1000.0 < t) {
            game->sampled_rate = r;
            game->sample_time = t;
        }
        if (game->sampled_rate > game->best_rate) game->best_rate = game->sampled_rate;
        // The three numbers are drawn left to right: the current rate, the sampled rate, and the
        // highest rate.
        intro_draw_number(-1.0f, 0.75f, r);
        intro_draw_number(-1.0f + 0.41f, 0.75f, game->sampled_rate);
        intro_draw_number(-1.0f + 0.81f, 0.75f, game->max_rate);
    }
    if (t >= count_ms) game->challenge_over = true;
}
