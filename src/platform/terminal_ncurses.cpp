// Placeholder until the terminal presenter lands.
#include "platform/terminal.h"
namespace tarnwick {
std::unique_ptr<Terminal> MakeCursesTerminal() { return nullptr; }
}  // namespace tarnwick
