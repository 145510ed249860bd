#pragma once

// A file picker without a human: answers with a prepared outcome at once, or holds the answer
// until the test releases it.

#include "ui/platform/source_file_picker.h"

namespace lumora::test {

class FakeFilePicker : public SourceFilePicker
{
    Q_OBJECT

public:
    using SourceFilePicker::SourceFilePicker;

    PickedFile next;
    bool holdAnswer = false;
    int calls = 0;
    Done pending;

    void choose(const QString& path) { next = {PickedFile::Status::chosen, QUrl::fromLocalFile(path)}; }

    void pickPlaylistFile(Done done) override
    {
        ++calls;
        if (holdAnswer)
            pending = std::move(done);
        else
            done(next);
    }

    void release()
    {
        if (auto done = std::exchange(pending, {}))
            done(next);
    }
};

} // namespace lumora::test
