pragma Singleton
import QtQuick

// Colours, fonts, sizes and brand texts of the whole window.
QtObject {
    readonly property color accent: "#7dd3fc"
    readonly property color accentStrong: "#2f8fc4"
    readonly property color accentHover: "#a5e3fd"
    readonly property color border: Qt.rgba(0x7d / 255, 0xd3 / 255, 0xfc / 255, 0.60)
    readonly property int borderWidth: 3
    readonly property color surface: Qt.rgba(0x08 / 255, 0x10 / 255, 0x1a / 255, 0.95)
    readonly property color surfaceDark: "#04121c"
    readonly property color text: "#e0e0e0"
    readonly property color textMuted: "#9a9a9a"
    readonly property color error: "#e74c3c"
    // Black veils, by what lies under them: the artwork behind everything; the
    // pages and the progress track, sunk into it; the window beneath an open
    // panel, and the top of the header.
    readonly property color shade: Qt.rgba(0, 0, 0, 0.25)
    readonly property color sunken: Qt.rgba(0, 0, 0, 0.33)
    readonly property color scrim: Qt.rgba(0, 0, 0, 0.80)
    readonly property color windowBackground: "#05080d"
    readonly property int backdropOffset: -30
    readonly property int windowWidth: 760
    readonly property int windowHeight: 475
    readonly property string bodyFont: "Inter"
    readonly property string displayFont: "Cinzel"
    // Type sizes in pixels. Body is the window's own font size, set with the font
    // at start-up; a text without a size of its own has it.
    readonly property int fontSizeSmall: 12
    readonly property int fontSizeNote: 13
    readonly property int fontSizeBody: 14
    readonly property int fontSizeButton: 16
    readonly property int fontSizeTitle: 20
    readonly property int fontSizeWordmark: 38
    // Corner radii: the text link, the checkbox, buttons, fields and list rows,
    // the panel box. A pill's radius is half its height.
    readonly property int radiusXS: 3
    readonly property int radiusS: 4
    readonly property int radiusM: 6
    readonly property int radiusL: 8
    // Spacing steps, for the gaps between items and the insets around them.
    readonly property int spacingXXS: 3
    readonly property int spacingXS: 4
    readonly property int spacingS: 10
    readonly property int spacingM: 12
    readonly property int spacingL: 14
    readonly property int spacingXL: 16
    readonly property int spacingXXL: 24
    // Buttons and fields: their height, and a button's room each side of its caption.
    readonly property int controlHeight: 42
    readonly property int controlPadding: 18
    readonly property string wordmark: "DUNMARR"
    readonly property string productName: "DunMarr"
    readonly property string tagline: "CLIENT DE JEU  ·  3.3.5a"

    // A font size in points for a fractional pixel size (fonts take whole pixel
    // sizes only); logicalDpi is the screen's, e.g. Screen.logicalPixelDensity * 25.4.
    function points(pixels: real, logicalDpi: real): real {
        return pixels * 72 / (logicalDpi > 0 ? logicalDpi : 96)
    }

    // `accent` with another opacity, for hovers, fills and frames.
    function accentAlpha(opacity: real): color {
        return Qt.rgba(accent.r, accent.g, accent.b, opacity)
    }
}
