// Kinnest: a desktop family organiser. The executable hosts the page in one window.
#include "lib.h"

int main(int argc, char** argv) { return kinnest::run(argc, argv); }
