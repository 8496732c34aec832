// How an attempt to open something as one kind ends, for every reader the opener tries.
#pragma once

/// opened: it is this kind and is open. not_this_kind: it lacks this kind's marks, so the next
/// kind may be tried. failed: it is this kind but cannot be read; a reason says why.
enum class open_status { opened, not_this_kind, failed };
