// Dialog templates from the program's dialog file.
#include <span>
#include <vector>

#include "ui/dialogs/DialogTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<DialogTemplate> templates;
    ParseDialogTemplates(std::span<const uint8_t>(data, size), templates);
    return 0;
}
