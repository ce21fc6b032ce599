import QtQuick
import DunMarr

// The buttons at the foot of a panel, side by side, a little further from the
// rows above than those are from each other. The panel places it (centred or at
// the right) and may give it another lead with `topPadding`.
Row {
    topPadding: Theme.spacingXS
    spacing: Theme.spacingM
}
