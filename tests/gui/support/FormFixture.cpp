/*
 * Builds the folder, the desktop and the window in that order, and destroys them in reverse, since
 * each later part refers to an earlier one.
 */
#include "FormFixture.h"

void FormFixture::makeForm()
{
    m_programFolder = std::make_unique<TemporaryFolder>();
    m_platform = std::make_unique<FakePlatform>();
    m_platform->programFolderPath = m_programFolder->path();
    m_form = std::make_unique<Form1>(*m_platform);
}

void FormFixture::takeDownForm()
{
    m_form.reset();
    m_platform.reset();
    m_programFolder.reset();
}
