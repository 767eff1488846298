// The main() of every test program: runs the one registered test class that
// the first argument names (see test_main.h).

#include "common/test_main.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Filled by the registrations' static initialisers, so built on first use.
std::map<std::string, test_main::entry>& classes()
{
    static std::map<std::string, test_main::entry> registered;
    return registered;
}

const char* running_class = nullptr;

}  // namespace

bool test_main::add(const char* name, entry run)
{
    return classes().emplace(name, run).second;
}

QStringList test_main::own_command(const QStringList& arguments)
{
    return QStringList{QString::fromUtf8(running_class)} + arguments;
}

int main(int argc, char** argv)
{
    const auto found = argc >= 2 ? classes().find(argv[1]) : classes().end();
    if (found == classes().end()) {
        std::fprintf(stderr, "Usage: %s TEST_CLASS [Qt Test arguments]\nTest classes:\n", argv[0]);
        for (const auto& [name, run] : classes())
            std::fprintf(stderr, "  %s\n", name.c_str());
        return 2;
    }
    running_class = argv[1];
    // Qt Test sees the program and its own arguments, as under QTEST_MAIN.
    std::vector<char*> arguments{argv[0]};
    arguments.insert(arguments.end(), argv + 2, argv + argc);
    arguments.push_back(nullptr);
    return found->second(argc - 1, arguments.data());
}
