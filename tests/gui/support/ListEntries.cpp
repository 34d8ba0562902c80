/*
 * Gathers entry texts by index, and FileList counts from 1 to count() inclusive.
 */
#include "ListEntries.h"

#include "gui/FileList.h"

QStringList entries(const Gui::FileList& list)
{
    QStringList texts;
    for (int i = 1; i <= list.count(); ++i)
        texts.append(list.text(i));
    return texts;
}

QStringList entries(QTreeWidget* view)
{
    return entries(Gui::FileList(view));
}
