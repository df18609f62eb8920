// intro/screens: the screen state machine, drawn one frame at a time.
#include "intro/screens.h"

#include <GL/gl.h>

#include <cmath>

#include "intro/clicks.h"
#include "intro/game.h"
#include "intro/text.h"
#include "intros/system/demo-main.h"
#include "library/float_math.h"

namespace {

const char* const title_text = "QM.3519";
const char* const press_start_text = "press start.";

void clear_to(float r, float g, float b) {
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void set_projection() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1.0, 1.0, -1.0, 1.0, -1.0, 10.0);
}

void draw_press_start(float x) {
    intro_draw_text(title_text, x, 0.0f, INTRO_TEXT_CENTRE);
    intro_draw_text(press_start_text, x, -0.09f, INTRO_TEXT_CENTRE);
}

void draw_game_over(const MapGame* game) {
    clear_to(0.0f, 1.0f, 0.0f);
    set_projection();
    intro_draw_text("game over!", 0.0f, 0.0f, INTRO_TEXT_CENTRE);
    intro_draw_text("your score: ", -1.0f, -0.22f, INTRO_TEXT_LEFT);
    intro_draw_text("time: ", -1.0f, -0.42f, INTRO_TEXT_LEFT);
    // 16 presses a second show as 100.
    intro_draw_number(0.41f, -0.22f, double(float(6.25 * game->best_rate)));
    intro_draw_number(0.41f, -0.42f, 0.001 * game->clock);
}

}  // namespace

intro_game_step_fn intro_play_step = MapGame::step;

void intro_request_screen(MapGame* game, unsigned s) {
    game->next_state = s;
    game->state_change_pending = true;
}

float intro_title_shade(double t) { return float(1.0 - 0.001 * t); }

float intro_press_start_shade(double t) {
    // One pulse every 990 ms: 0.39 at the multiples, 0 half-way between.
    const float s = float_sin(float(t * 3.141592 * 0.00101010101010101));
    const float q = s * s;
    const double one_minus = 1.0 - double(q);
    return float(0.39 * one_minus * one_minus);
}

void intro_frame() { intro_frame_at(intro_game, intro_game ? intro_clock() : 0.0); }

void intro_frame_at(MapGame* game, double now) {
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    set_projection();  // the matrix mode stays at projection; the modelview is the identity
    if (!game) return;

    // A clock reading that is not a finite number cannot start a screen: the change waits for
    // the next frame with a real time, or the new screen's time would be no number for good.
    if (game->state_change_pending && std::isfinite(now)) {
        game->state_start = now;
        game->state = game->next_state;
        game->state_change_pending = false;
        // The click synthesis counts its time from the start of each screen.
        game->audio_base.store(game->audio_samples.load());
    }
    const double t = now - game->state_start;
    const unsigned state = game->state;

    if (state == SCREEN_TITLE) {
        const float c = intro_title_shade(t);
        clear_to(1.0f, c, c);
        if (t >= 1000.0) intro_request_screen(game, SCREEN_PRESS_START);
        intro_draw_text(title_text, 0.0f, 0.0f, INTRO_TEXT_CENTRE);
    }
    if (state == SCREEN_GAME_OVER && t > 1000.0) intro_request_screen(game, SCREEN_GAME_OVER_HELD);
    if (state == SCREEN_GAME_OVER_HELD && t > 5000.0) intro_request_screen(game, SCREEN_TITLE);
    if (state == SCREEN_PRESS_START) {
        const float c = intro_press_start_shade(t);
        clear_to(1.0f, c, c);
        draw_press_start(0.0f);
        // A second pass, shifted by the pulse: the text shivers with the colour.
        draw_press_start(float(0.009 * double(c)));
    }
    if (state == SCREEN_PRE_ROLL) {
        if (t > 1000.0) intro_request_screen(game, SCREEN_PLAY);
        clear_to(0.0f, 0.0f, 0.0f);
        intro_clicks_flip(game);
    }
    if (state == SCREEN_PLAY) {
        clear_to(0.0f, 0.0f, 0.0f);
        ClickEventBuffer* clicks = intro_clicks_flip(game);
        clicks->count = 0;
        intro_play_step(game, t, clicks);
    }
    // After the step, so a step that reaches level 4 asks for the game over in the same frame.
    if ((state == SCREEN_PRE_ROLL || state == SCREEN_PLAY) && game->level == 4)
        intro_request_screen(game, SCREEN_GAME_OVER);
    if (state == SCREEN_GAME_OVER || state == SCREEN_GAME_OVER_HELD) draw_game_over(game);
}
