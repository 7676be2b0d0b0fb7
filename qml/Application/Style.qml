pragma Singleton
import QtQuick 2.15

QtObject {
    readonly property color refBorderColor: "blue"
    readonly property color buttonBackgroundColor: "#000000"
    readonly property color buttonClickedBackgroundColor: "#353535"
    readonly property color panelBackgroundColor: "#F9F9F9"
    readonly property color shadowColor: "#d0d0d0"
    readonly property color buttonBorderColor: "#0069B1"
    readonly property color buttonBorderColorHover: "#00AFEF"
    readonly property color buttonTextColor: "#ffffff"
    readonly property color titleFontColor: "#ffffff"
    readonly property color headingColor: "#00AFEF"
    readonly property color paragraphColor: "#000000"
    readonly property color toolTipTextColor: "#ffffff"
    readonly property color toolTipBackgroundColor: "#505050"
    readonly property color deviceListHeaderTextColor: "#0069B1"
    readonly property color materialAccentColor: "#00AFEF"
    readonly property color materialBackgroundColor: "#1A1717"
    readonly property color deviceListElementColor: "#ffffff"

    // The families come from the font files that start-up registers.
    readonly property FontLoader titleFontLoader: FontLoader { name: "BankGothic" }
    readonly property FontLoader paragraphFontLoader: FontLoader { name: "Open Sans" }
    readonly property FontLoader headingFontLoader: FontLoader { name: "Play" }
    readonly property FontLoader iconFontLoader: FontLoader { name: "Font Awesome 5 Free Solid" }

    readonly property string titleFont: titleFontLoader.name
    readonly property string paragraphFont: paragraphFontLoader.name
    readonly property string headingFont: headingFontLoader.name
    readonly property string buttonFont: headingFontLoader.name
    readonly property string iconFont: iconFontLoader.name

    readonly property int g_MainWindowWidth: 800
    readonly property int g_MainWindowHeight: 700
    readonly property int buttonBorderWidth: 3
    readonly property int buttonRadius: 7
    readonly property int panelRadius: 4
    readonly property int buttonTextSize: 10
    readonly property int titleFontSize: 18
    readonly property int headingFontSize: 16
    readonly property int paragraphFontSize: 12
    readonly property int popupWindowWidth: 450
    // Set to 1 to outline the layout while designing.
    property int borderVisible: 0
    readonly property int toolTipDelay: 1000
    readonly property int marginSmall: 5
    readonly property int marginsRegular: 10
    readonly property int marginsLarge: 15
}
