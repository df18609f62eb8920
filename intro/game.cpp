// intro/game: building and ending the game record, and reading the map image into its
// WallGrid.
#include "intro/game.h"

#include <cstdint>
#include <new>

#include "demos/lib/url_open.h"
#include "demos/x-7/image.h"
#include "demos/x-7/image_load_png.h"
#include "library/log.h"
#include "library/stream.h"

LOG_CATEGORY(QUIL_INTRO_GAME);

MapGame* intro_game = nullptr;

// walls starts empty from its member initialiser, so the release inside read frees nothing the
// first time.
MapGame::MapGame() {
    map_path = intro_map_path;
    scan_for_start = 0;
    start_x = 0;
    start_y = 14;
    // An unreadable map leaves the grid empty (the game then shows no scene) and says why.
    walls.read(map_path);
}

MapGame::~MapGame() {
    walls.release();
    List<int>::destroy(avatar.picked);
    for (AgentGroup& group : agent_groups) AgentGroup::reset(group);
}

void intro_create_game() {
    intro_destroy_game();
    intro_game = new MapGame();
}

// intro_game is cleared before the delete, so it is already null while the record is destroyed.
void intro_destroy_game() {
    MapGame* game = intro_game;
    if (!game) return;
    intro_game = nullptr;
    delete game;
}

bool intro_start() { return true; }
bool intro_stop() { return true; }

// No bounds check: for X = 3, Y = 5 it reads cell 1 + 2 * stride, flag 1 + 2 * 1 = 3.
uint8_t WallGrid::open(unsigned x, unsigned y) const {
    const WallCell& cell = cells[x / 2 + size_t(y / 2) * stride()];
    return cell.flags[(x & 1) + 2 * (y & 1)];
}

void WallGrid::release() {
    delete[] cells;
    cells = nullptr;
    width = height = count = 0;
}

bool WallGrid::load(const image& picture) {
    release();
    // A picture with no size or no pixels leaves an empty grid and still counts as success.
    if (picture.width <= 0 || picture.height <= 0 || !picture.pixels) return true;
    const uint64_t w = uint64_t(picture.width), h = uint64_t(picture.height);
    // Wide arithmetic: the cell count of a large picture must not wrap to a small array.
    const uint64_t cell_count = ((w + 1) / 2) * ((h + 1) / 2) + 1;
    // The count must fit the unsigned field; a 5 x 3 picture gives 3 * 2 + 1 = 7 cells with stride
    // 3.
    if (cell_count > UINT32_MAX) return false;
    WallCell* fresh = new (std::nothrow) WallCell[cell_count]();
    if (!fresh) return false;
    // The fields are set only after the allocation succeeds, so each failure leaves the grid empty
    // from the release above.
    cells = fresh;
    width = unsigned(w);
    height = unsigned(h);
    count = unsigned(cell_count);
    const unsigned cells_per_row = stride();
    for (unsigned r = 0; r < height; ++r) {
        const uint32_t* row = picture.pixels + size_t(r) * unsigned(picture.stride);
        const unsigned y = height - 1 - r;  // the image's top row is the map's highest y
        for (unsigned x = 0; x < width; ++x) {
            WallCell& cell = cells[x / 2 + size_t(y / 2) * cells_per_row];
            // Only the low 24 bits of a pixel count, so the top byte never decides floor or wall.
            cell.flags[(x & 1) + 2 * (y & 1)] = (row[x] & 0x00FFFFFFu) != 0;
        }
    }
    return true;
}

bool WallGrid::read(const char* path) {
    release();
    stream* source = quil_demos_lib_url_open(path, "rb");
    if (!source) {
        LOG(LOG_ERROR, "cannot open the map \"%s\".", path ? path : "");
        return false;
    }
    image* picture = image_load_png(nullptr, source);
    // Once opened, the stream is closed and retired before the decoded picture is checked, on
    // every path.
    source->close(source);
    object_retire(source);
    bool loaded = false;
    if (!picture || picture->width <= 0 || picture->height <= 0) {
        LOG(LOG_ERROR, "cannot decode the map \"%s\".", path);
    } else if (!load(*picture)) {
        LOG(LOG_ERROR, "no memory for the map \"%s\" (%d x %d).", path, picture->width,
            picture->height);
    } else {
        loaded = true;
    }
    // A decoded picture is freed whether or not its flags were loaded; the grid keeps only the
    // flags.
    if (picture) {
        image_destroy(picture);
        object_retire(picture);
    }
    return loaded;
}
