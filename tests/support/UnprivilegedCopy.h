#pragma once

#include <QString>

// Root passes the permission checks that users fail, so a suite running as root runs its
// tests of permissions again in a copy of itself that has become the user nobody
// (setpriv, supplementary groups dropped), with TMPDIR and HOME at /tmp.

// What root does with such a test once the copy as nobody has run it.
enum class AsRoot {
    Skips, // the test is of what a user meets, which root would pass for the wrong reason
    AlsoRuns, // root meets a case of its own as well, such as links another user planted
};

// At the start of a test of permissions: true when the test goes on in this process.
// A user who is not root goes on. Root runs the current test function, its current data
// row if any, in a copy as nobody and checks that it passed there, having first made sure
// that nobody may run program, when one is given; then it stops, or goes on with
// AsRoot::AlsoRuns. Where nobody cannot run the test, root skips it, or with
// AsRoot::AlsoRuns warns and goes on alone.
bool goesOnAsUser(const QString& program = {}, AsRoot asRoot = AsRoot::Skips);
