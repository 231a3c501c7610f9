#pragma once

// The control that the option pages of the disk tasks embed to choose what
// of one disk a task works on: the whole disk, all partitions, all volumes,
// all unallocated space, single partitions, or an exact sector range. It
// shows one disk item with a row of selection-style buttons under it, and
// publishes the chosen nodes and the chosen range.

#include "devicemap/DeviceViewStyle.h"
#include "DiskArea.h"
#include "NodeSelection.h"

#include <QGraphicsView>
#include <QSemaphore>

class DeviceItem;
class QHBoxLayout;
class QRadioButton;

class DeviceViewCtrl : public QGraphicsView, public IDeviceViewStyle, public INodeSource {
    Q_OBJECT
public:
    static constexpr quint32 DefaultStyle = 0x22000;

    explicit DeviceViewCtrl(NodeDevice* device, QWidget* parent = nullptr);
    ~DeviceViewCtrl() override;
    using IDeviceViewStyle::setFlag;

    void setDevice(NodeDevice* device);
    DeviceItem* deviceItem() const { return m_deviceItem; }
    // Shows the buttons of the disk item's selection kinds, checks the one
    // that describes the selection and fixes the control's height.
    void updateSelectionButtons();

    // INodeSource
    NodeCoreList selectedNodes() const override;
    bool isDeviceSource() const override { return true; }
    void selectNodes(const NodeCoreList& nodes, bool force);
    DiskArea selectedRange() const;
    void setSelectedRange(const DiskArea& range);

    // Attributes: the disk item follows the control's word.
    void changed(Word mask, Word bits) override;

    QWidget* buttonsPanel() const { return m_panel; }
    QRadioButton* button(const QString& name) const;
    bool isPanelShown() const;

signals:
    void selectionSource(INodeSource* source);
    void selectionChanged(INodeSource* source, NodeCoreList nodes);
    void selectionActivated(INodeSource* source, NodeCoreList nodes);
    void completeChanged();
    void selectedRangeChanged(DiskArea range);

public slots:
    void onSelectionStyleToggled(bool checked);
    void onSelectionChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void relayout();
    void checkMatchingButton();
    void check(QRadioButton* button);

    QSemaphore m_guard{1};
    DeviceItem* m_deviceItem = nullptr;
    QWidget* m_panel = nullptr;
    QHBoxLayout* m_panelLayout = nullptr;
    QRadioButton* m_device = nullptr;
    QRadioButton* m_all = nullptr;
    QRadioButton* m_logical = nullptr;
    QRadioButton* m_unallocated = nullptr;
    QRadioButton* m_partSelection = nullptr;
    QRadioButton* m_selected = nullptr;
};
