/*
 * Makes a temporary home with a config folder, and sets HOME and XDG_CONFIG_HOME only when both
 * were made.
 */
#include "TemporaryHome.h"

#include <QDir>
#include <QFile>

TemporaryHome::TemporaryHome()
{
    m_valid = m_dir.isValid() && QDir().mkpath(configFolder());
    if (!m_valid)
        return;
    qputenv("HOME", QFile::encodeName(path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configFolder()));
}
