#include <memory>

#include "app/ProgramStart.h"
#include "tessivar/TessivarEdition.h"

int main(int argc, char** argv)
{
    // The reduced edition: the shared start-up asks it where it differs.
    return RunProgram(argc, argv, std::make_unique<TessivarEdition>());
}
