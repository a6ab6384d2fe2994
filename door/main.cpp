#include "door/door.h"

int main(int argc, char** argv) { return door::RunDoor(argc, argv); }
