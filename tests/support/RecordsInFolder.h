#pragma once

#include <QByteArray>
#include <QtGlobal>

// Records go to the output folder's records folder for as long as it lives, also for the
// programs the test starts.
class RecordsInFolder
{
public:
    explicit RecordsInFolder(bool inFolder)
        : m_inFolder(inFolder)
    {
        if (m_inFolder)
            qputenv("TAMBERLOW_RECORDS_IN_FOLDER", "1");
    }
    ~RecordsInFolder()
    {
        if (m_inFolder)
            qunsetenv("TAMBERLOW_RECORDS_IN_FOLDER");
    }
    RecordsInFolder(const RecordsInFolder&) = delete;
    RecordsInFolder& operator=(const RecordsInFolder&) = delete;

private:
    bool m_inFolder;
};
