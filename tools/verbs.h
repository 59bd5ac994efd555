// kivtool verbs. Each verb lives in its own tools/verb_*.cpp and registers
// itself with a static Registration object, so verbs never collide.
#pragma once

#include <string_view>

namespace kivtool {

// argv[0] is the verb itself. Returns the process exit code.
using VerbMain = int (*)(int argc, char** argv);

struct Registration {
  Registration(std::string_view name, std::string_view help, VerbMain run);
};

}  // namespace kivtool
