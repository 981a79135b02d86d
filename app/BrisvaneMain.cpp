/*
 * Marks the start time, then hands RunProgram this program's edition, built from the version text,
 * and the linked AddTestModes.
 */
#include <memory>

#include "app/ProgramStart.h"
#include "app/TestModes.h"
#include "app/Version.h"
#include "platform/system/StartupTimes.h"
#include "platform/system/WideString.h"
#include "shell/window/BrisvaneEdition.h"

int main(int argc, char** argv)
{
    MarkStartup("main");
    return RunProgram(argc, argv, std::make_unique<BrisvaneEdition>(FromUtf8(BV_VERSION_STRING)), AddTestModes);
}
