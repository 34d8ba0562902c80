#pragma once

#include <QString>

class QTreeWidget;

namespace Gui {

class DesktopPlatform;

// The example PNG files in the program folder's "Samples" folder: recorded once, on the
// first start, in the setting "Snapshot"; put into the list by "Load Sample/Example Files".
class SampleFiles
{
public:
    explicit SampleFiles(DesktopPlatform& platform);

    // Records the full paths of the sample folder's files, joined by "|" and scrambled,
    // in "Snapshot". An empty folder records the empty text, so the next start tries again.
    void SaveSampleSnapshot();

    // Appends every recorded sample that exists and is not listed yet, then offers to
    // open the sample folder. Errors travel to the caller.
    void LoadSampleFiles(QTreeWidget* list);

    // "Load Sample/Example Files": the loading under the button's error trap, which ends
    // the action at the first error and keeps what was added until then.
    void PushButton7_Click(QTreeWidget* list);

    // The program folder followed by the separator and "Samples".
    QString sampleFolder() const;

    // Guards nothing (the snapshot holds no secret); it only has to stay the same.
    static constexpr char kKey[] = "tessilun";
    static constexpr char kQuestion[] = "Would you like this software to open the folder where these sample files are "
                                        "stored (so that you can view them before working with them)?";

private:
    DesktopPlatform& m_platform;
};

} // namespace Gui
