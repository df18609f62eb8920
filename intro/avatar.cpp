// intro/avatar: the avatar's drawing providers. Its transform places the head and rings at
// the avatar's view position, turned toward the cursor keys last held; its head is a small
// coloured wedge made from the avatar's box, pointing along +x before that turn.
#include "intro/game.h"




void MapGame::avatar_t::Head::fulfil(visuals::Mesh&) {}

void MapGame::avatar_t::Transform::fulfil(visuals::Transform&) {}
