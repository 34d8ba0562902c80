#pragma once

#include <QString>

namespace Core::OutputVerification {

// True when the file at output shows exactly the pixels of the file at source, as the
// exact check reads both (Check::compare()): what --update --verify asks of an output
// before it passes over it. False when either is no regular file or cannot be read.
// The output is reached without following a link.
bool showsSource(const QString& output, const QString& source);

} // namespace Core::OutputVerification
