#pragma once
// Both scheme folders among the file chooser's places while an object of
// this class lives (the user's first, then the shipped one).
#include "algorithms/schemes/SchemeFolders.h"
#include "platform/system/WideString.h"
#include "ui/dialogs/FileRequest.h"
#include "ui/skin/UITextOr.h"

class SchemePlaces {
public:
    SchemePlaces()
    {
        handle_ = AddFilePlacesProvider([](std::vector<FilePlace>& places) {
            const std::u16string name = UITextOr(u"Schemes", u"Schemes");
            for (const std::string& folder : {SchemeFolders::UserFolder(), SchemeFolders::ShippedFolder()}) {
                if (!folder.empty()) places.push_back({name, FromUtf8(folder)});
            }
        });
    }
    ~SchemePlaces() { RemoveFilePlacesProvider(handle_); }
    SchemePlaces(const SchemePlaces&) = delete;
    SchemePlaces& operator=(const SchemePlaces&) = delete;

private:
    int handle_ = 0;
};
