#pragma once

#include "FakePlatform.h"
#include "TemporaryFolder.h"
#include "gui/Form1.h"

#include <memory>

// The window on a fake desktop whose program folder is a temporary folder of its own,
// made afresh for every test: a suite derives from it, calls makeForm() in init() and
// takeDownForm() in cleanup().
class FormFixture
{
protected:
    // The program folder (empty), the desktop pointing at it and the window, not yet loaded.
    void makeForm();
    // The window first: it still talks to the desktop while it goes.
    void takeDownForm();

    std::unique_ptr<TemporaryFolder> m_programFolder;
    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<Form1> m_form;
};
