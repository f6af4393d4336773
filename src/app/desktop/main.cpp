// Tovira, the desktop program.
#include "app/desktop/run.hpp"

int main(int argc, char** argv) { tovira::desktop::run(argc, argv); }
