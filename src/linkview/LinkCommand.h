// port-link's command line: list, show and clean the port links on this machine.
#pragma once

namespace portlink {

// The whole program; hands back its exit status.
int RunLinkCommand(int argc, char** argv);

}  // namespace portlink
