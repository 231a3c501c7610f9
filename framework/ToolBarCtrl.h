#pragma once

// The tool bar of every view. Its look lives in one attribute word that is
// applied whenever it changes and saved in the settings document; a checkable
// action shows and hides it, and a bar too narrow for its texts shows icons only.

#include "Attributes.h"
#include "SettingsXml.h"
#include "NodeSelection.h"

#include <QMutex>
#include <QToolBar>

enum class ToolBarAttr : quint16 {
    SmallIcons = 0x01,
    LargeIcons = 0x02,
    UserToggle = 0x04,
    Visible = 0x08,
    ShowText = 0x10,
    TextBeside = 0x20,
    TextUnder = 0x40,
    FitToWidth = 0x80,
    GlobalStyle = 0x1000,
};

namespace Framework {

class ToolBarCtrl : public QToolBar, public IPersistenceXML, public Attributes<ToolBarAttr> {
    Q_OBJECT
public:
    ToolBarCtrl(const QString& name, const QString& title, Word attributes, QWidget* parent = nullptr);

    // Showing and hiding always go through the visible bit.
    void setVisible(bool visible) override;
    QAction* toggleAction() const { return m_toggle; }

    void changed(Word mask, Word bits) override;

    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;

    void setNodeActions(const NodeCoreList& nodes, quint32 menuFlags);
    void setNodeAction(NodeCore* node, quint32 menuFlags);

    static QString styleText(Word attributes);

signals:
    // The user showed or hid the bar through its toggle.
    void controlChanged();

public slots:
    void onToggleVisible(bool checked);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void actionEvent(QActionEvent* event) override;

private:
    void applyAttributes();
    void applyVisibility();
    void fitToWidth();

    QMutex m_guard;
    QAction* m_toggle = nullptr;
};

}
