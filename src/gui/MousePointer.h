#pragma once

namespace Gui {

// The pointer values of the window and of its list, shared by every handler: the default
// shape, the arrow, the hourglass (busy) and the custom picture.
namespace MousePointer {
enum Value : int { Default = 0, Arrow = 1, Busy = 11, Custom = 99 };
} // namespace MousePointer

} // namespace Gui
