#pragma once
// Brisvane's edition: the full program, the shared answers of `Edition`.
#include <string>

#include "core/edition/Edition.h"

class BrisvaneEdition : public Edition {
public:
    explicit BrisvaneEdition(std::u16string version = u"") : version_(std::move(version)) {}
    std::u16string AboutVersion() const override { return version_; }

private:
    std::u16string version_;
};
