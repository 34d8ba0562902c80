#pragma once

#include <QString>
#include <QTemporaryDir>

// A home folder of the test's own, with its settings folder, set as HOME and
// XDG_CONFIG_HOME. Qt settles the settings folder at the first settings store it opens,
// so a suite that uses the real store makes this at the start of main(), before anything
// starts.
class TemporaryHome
{
public:
    TemporaryHome();

    // False when the folders could not be made; the suite cannot run.
    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }
    QString configFolder() const { return m_dir.filePath(QStringLiteral("config")); }

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};
