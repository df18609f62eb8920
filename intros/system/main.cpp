// intros/system/main: the program "intro". Kept apart from demo-main so tests link the rest.
#include "intros/system/demo-main.h"

int main() { return intro_main(); }
