#pragma once

// The base of every tab and dock view: a name, a title, a help topic, three
// tool bars made on first use, close negotiation, and its geometry, dock state
// and tool bars kept under "views"/<object name> in the settings document.

#include "Attributes.h"
#include "IWidgetActions.h"
#include "SettingsXml.h"
#include "Property.h"

#include <QMainWindow>
#include <QSemaphore>
#include <QStringList>

enum class GenericViewAttr : quint32 {
    KeepOpen = 0x02,
    ScreenSized = 0x10,
    NoGeometry = 0x20,
};

namespace Framework {

// Set on a widget that views are made under to become pages of it.
constexpr char kViewHostProperty[] = "viewHost";

class ToolBarCtrl;

class GenericView : public QMainWindow,
                    public IProperty,
                    public IWidgetActions,
                    public IPersistenceXML,
                    public Attributes<GenericViewAttr> {
    Q_OBJECT
public:
    GenericView(const QString& name, QWidget* parent = nullptr, quint32 attributes = 0,
                Qt::WindowFlags flags = Qt::WindowFlags());
    ~GenericView() override;

    virtual QString viewName() const;
    virtual QString helpTopic() const;
    virtual QString helpAnchor() const;
    virtual QString viewTitle() const;
    virtual QObject* contextObject() const;
    virtual bool usesSideView() const;
    // Whether the named dock view serves this view while it is current.
    virtual bool usesSideView(const QString& sideView) const { return usesSideView(); }
    virtual void clear();
    // Set the answer to 3 to keep the view open.
    virtual void viewClosing(int& answer);
    virtual ToolBarCtrl* defaultToolBar();
    virtual ToolBarCtrl* contextToolBar();
    virtual ToolBarCtrl* controlToolBar();
    // Shown in the main window's status bar while the view is current.
    virtual QWidget* auxiliaryWidget();

    QSize sizeHint() const override;

    PropertyItem* properties() override { return m_properties; }
    QAbstractItemModel* propertyModel() override
    {
        return new PropertyModel(m_properties ? m_properties->clone() : nullptr);
    }

    void fillViewMenu(QMenu* menu) override;

    void save() override;
    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void load() override;
    void loadXml(SettingsXmlElement element) override;

    // Titles of the property groups that property trees show collapsed.
    static QStringList& collapsedGroups();

signals:
    void viewActivated();
    void viewUpdated();
    void viewMakeActive(bool forced);
    void viewDeactivated();
    void viewClosed();
    void viewHelpContext(const Framework::GenericView* view);

public slots:
    virtual void onViewActivated();
    virtual void onViewDeactivated();
    virtual void onSettingsChanged();
    virtual void onAppStateChanged();
    virtual void onLayoutUpdated();

protected:
    ToolBarCtrl* createToolBar(const QString& name, const QString& title, quint16 attributes);
    // Held while the settings load or save; a view may take it to keep its
    // own work from running at the same time.
    QSemaphore& guard() { return m_guard; }
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    PropertyItem* m_properties = nullptr;

private:
    quint16 globalToolBarStyle() const;
    QList<ToolBarCtrl*> toolBars() const;
    QList<QAction*> userToggles() const;

    QSemaphore m_guard{1};
    ToolBarCtrl* m_contextBar = nullptr;
    ToolBarCtrl* m_defaultBar = nullptr;
    ToolBarCtrl* m_controlBar = nullptr;
};

}
