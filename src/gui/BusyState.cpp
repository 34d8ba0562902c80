/*
 * Sets the flag only when it was clear, so of two presses only the first begins; end clears it for
 * the next.
 */
#include "gui/BusyState.h"

namespace Gui {

bool BusyState::tryBegin()
{
    if (m_busy)
        return false;
    m_busy = true;
    return true;
}

} // namespace Gui
