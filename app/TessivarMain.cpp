#include <cstdio>
#include <cstring>

#include "app/Version.h"
#include "output/DialogServices.h"
#include "platform/WindowBackend.h"
#include "ui/window/CRenderWindow.h"

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Tessivar %s\n", BV_VERSION_STRING);
        return 0;
    }
    InstallDialogServices();
    auto backend = CreateSdlWindowBackend();
    if (!backend) {
        std::fprintf(stderr, "Tessivar needs a graphical display (X11, or XWayland).\n");
        return 1;
    }
    CRenderWindow window(backend.get());
    if (!window.OnCreate() || !window.OnInitDialog()) {
        std::fprintf(stderr, "Tessivar could not create its window.\n");
        return 1;
    }
    window.ready = true;
    window.RunMessageLoop();
    return 0;
}
