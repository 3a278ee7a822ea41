#pragma once

namespace zorblax {

/** How a dialog of DialogManager ended. */
enum class DialogOutcome {
    None,       ///< cancelled, closed through the title bar, or refused (one of its type was open)
    Yes,        ///< OK or Yes
    No,
    Terminate,  ///< "Terminate Application"
};

}  // namespace zorblax
