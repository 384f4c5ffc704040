import QtQuick
import Vorela.DesignKit
import Vorela.AppUI.Controls

DownloadingButtonView {
    ringColor: VRLColor.commonElectricTiny
}
