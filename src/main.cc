// quillbox: lists the uploads in a BBS callers log.
#include <string>
#include <vector>

#include "run/program.h"

int main(int argc, char** argv) {
  return quillbox::RunProgram(std::vector<std::string>(argv + 1, argv + argc));
}
