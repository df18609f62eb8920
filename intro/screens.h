// intro/screens: the production's frame. intro_frame runs the game record's screen state
// machine once per loop pass on the main thread, with the OpenGL context current: it installs
// a screen requested since the last frame, draws the current screen (clear colours, texts),
// requests the next screen when the current one has lasted long enough and, while playing,
// hands the click buffer over to the audio thread and runs one game step.
//
// Screens: 0 title (white fading to red, 1 s), 1 press start (pulsing pink), 4 pre-roll (black,
// 1 s), 5 play, 6 game over (green, 1 s), 7 game over held (5 s); 2 and 3 only clear to white.
// A request (next_state, state_change_pending) takes effect at the start of the next frame (the
// next one whose clock reading is a finite number), and a later request in the same frame
// replaces an earlier one.
#pragma once

struct MapGame;
struct ClickEventBuffer;

enum : unsigned {
    SCREEN_TITLE = 0,
    SCREEN_PRESS_START = 1,
    SCREEN_PRE_ROLL = 4,
    SCREEN_PLAY = 5,
    SCREEN_GAME_OVER = 6,
    SCREEN_GAME_OVER_HELD = 7,
};

// One frame at the production clock. Without a game record the frame only clears.
void intro_frame();
// One frame of a given record at the time `now` (ms); null only clears.
void intro_frame_at(MapGame* game, double now);

// The play screen's game step: runs the game for the screen time t, filling `clicks` with
// click times, and draws the scene. MapGame::step; tests put a probe in its place.
using intro_game_step_fn = void (*)(MapGame* game, double t, ClickEventBuffer* clicks);
extern intro_game_step_fn intro_play_step;

// Asks for screen s at the next frame, replacing a request not yet installed.
void intro_request_screen(MapGame* game, unsigned s);

// The clear colours' red-less channels (green = blue) of the title and press-start screens at
// the screen time t.
float intro_title_shade(double t);
float intro_press_start_shade(double t);
