#include "gui/BusyState.h"

bool BusyState::tryBegin()
{
    if (m_busy)
        return false;
    m_busy = true;
    return true;
}
