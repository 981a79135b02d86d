#pragma once
// Both scheme folders among the file chooser's places while an object of
// this class lives: the user's first ("SchemesMine"), then the shipped one
// ("SchemesShipped").
#include "algorithms/schemes/SchemeFolders.h"
#include "platform/system/WideString.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/skin/UITextOr.h"

class SchemePlaces {
public:
    SchemePlaces()
    {
        handle_ = AddFilePlacesProvider([](std::vector<FilePlace>& places) {
            // Two names: the user tells the folder he saves into from the
            // one that comes with the program.
            const std::string user = SchemeFolders::UserFolder(), shipped = SchemeFolders::ShippedFolder();
            if (!user.empty()) places.push_back({UITextOr(u"SchemesMine", u"My schemes"), FromUtf8(user)});
            if (!shipped.empty()) places.push_back({UITextOr(u"SchemesShipped", u"Shipped schemes"), FromUtf8(shipped)});
        });
    }
    ~SchemePlaces() { RemoveFilePlacesProvider(handle_); }
    SchemePlaces(const SchemePlaces&) = delete;
    SchemePlaces& operator=(const SchemePlaces&) = delete;

private:
    int handle_ = 0;
};
