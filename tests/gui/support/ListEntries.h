#pragma once

#include <QStringList>

class FileList;
class QTreeWidget;

// The texts of a list's entries, in order.
QStringList entries(const FileList& list);
QStringList entries(QTreeWidget* view);
