import QtQuick
import Lumora

// A full page pushed on the root stack behind the parental gate: the page named by `pageUrl`
// is built only once the gate allows it. The page's closed() and the gate's "Close" both end
// up in closed(); the root pops the page then.
ParentalContentGate {
    id: gatedPage
    objectName: "gated-page"
    property url pageUrl
    property var pageProperties: ({})
    readonly property Item page: contentItem ? contentItem.item : null
    signal closed()

    dialog: false
    onCloseRequested: gatedPage.closed()

    function pausePlayback() {
        if (page && typeof page.pausePlayback === "function")
            page.pausePlayback()
    }
    // False when the page has nothing to finish before the program ends.
    function prepareExit(done) {
        return page !== null && typeof page.prepareExit === "function" && page.prepareExit(done)
    }

    Loader {
        id: pageLoader
        anchors.fill: parent
        focus: true
        Component.onCompleted: setSource(gatedPage.pageUrl, gatedPage.pageProperties)
        onLoaded: item.forceActiveFocus()
        Connections {
            target: pageLoader.item
            ignoreUnknownSignals: true
            function onClosed() { gatedPage.closed() }
        }
    }
}
