#pragma once

#include <QStringList>

class QTreeWidget;

namespace Gui {
class FileList;
} // namespace Gui

// The texts of a list's entries, in order.
QStringList entries(const Gui::FileList& list);
QStringList entries(QTreeWidget* view);
