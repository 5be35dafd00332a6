import QtQuick 2.15
import QtQuick.Controls 2.15

// A simple counter window
ApplicationWindow {
    id: root
    visible: true
    width: 320; height: 200
    property int count: 0

    Button {
        anchors.centerIn: parent
        text: "Clicked " + root.count + " times"
        onClicked: {
            root.count += 1
            console.log("count", root.count)
        }
    }
}
