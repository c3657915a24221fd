// quillbox: lists the uploads in a BBS callers log.
#include "run/program.h"

int main(int argc, char** argv) { return quillbox::RunProgram(argc, argv); }
