// tarnwick-gateway: brings mail into the new-mail directory and sends what
// the reader writes into its outbox.

#include <string>
#include <vector>

#include "gateway/commands.h"

int main(int argc, char** argv) {
  return tarnwick::gateway::RunGateway(std::vector<std::string>(argv + 1, argv + argc));
}
