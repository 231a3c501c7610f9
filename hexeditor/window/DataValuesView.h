#pragma once

// The "Data Inspector" panel: the bytes at the editor's caret as characters,
// bits, integers of four widths and times, in the chosen base and byte order.
// The listed fields, the base and the locale choice are kept in the settings
// document; the byte order follows the editor and is not kept.

#include "ValueFields.h"
#include "Metrics.h"

#include "GenericView.h"

#include <QMap>
#include <QSemaphore>
#include <QTreeWidget>

class QAction;
class QMenu;

namespace HexEditor {

class DataInspectorView : public Framework::GenericView {
    Q_OBJECT
public:
    static constexpr const char* Name = "view-hex-inspector";

    // The list, with a grid line under each row and right of each column.
    class TreeWidget : public QTreeWidget {
    public:
        using QTreeWidget::QTreeWidget;

    protected:
        void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    };

    explicit DataInspectorView(QWidget* parent = nullptr);

    QString helpTopic() const override;
    QString helpAnchor() const override;
    Framework::ToolBarCtrl* defaultToolBar() override;
    void saveXml(SettingsXmlElement element, bool saveDocument) override;
    void loadXml(SettingsXmlElement element) override;

    Inspector::Value fieldValue(quint32 id) const;
    void refresh();
    QString copyAllText() const;

    quint32 fields() const { return m_fields; }
    int format() const { return m_format; }
    bool useLocale() const { return m_useLocale; }
    bool bigEndian() const { return m_bigEndian; }
    QTreeWidget* tree() const { return m_tree; }
    QAction* fieldAction(quint32 id) const { return m_fieldActions.value(id); }
    QAction* showAllAction() const { return m_showAll; }
    QAction* serviceAction() const { return m_service; }
    QAction* formatAction(int format) const { return m_formats[format]; }
    QAction* useLocaleAction() const { return m_useLocaleAction; }
    QAction* bigEndianAction() const { return m_bigEndianAction; }
    QAction* copyValueAction() const { return m_copyValue; }
    QAction* copyFieldAction() const { return m_copyField; }
    QAction* copyAllAction() const { return m_copyAll; }
    // The list's context menu for the row at a point of the list (not run).
    QMenu* contextMenuAt(const QPoint& pos);

signals:
    void bigEndianChanged(bool bigEndian);

public slots:
    void onEditorCursorMoved(HexEditor::Metrics::Caret caret);
    void onEditorStateChanged(bool isHexOffset, bool isReadOnly, bool isBigEndian);
    void onContextMenu(const QPoint& pos);
    void onUpdateActions();

private:
    void createActions();
    Inspector::Settings settings() const;
    void onFieldToggled(quint32 id, bool on);
    void onShowAll();
    void onServiceToggled(bool on);
    void onFormat(int format);
    void onUseLocale(bool on);
    void onBigEndianToggled(bool on);
    void copyValue();
    void copyField();
    void copyAll();
    // Writes the panel's settings file and lists the fields again.
    void changed();
    void syncChecks();

    QLocale m_locale;
    bool m_bigEndian = false;
    bool m_useLocale = true;
    int m_format = Inspector::Decimal;
    quint32 m_fields = Inspector::DefaultFields;
    QString m_sectorText;
    QString m_offsetText;
    QByteArray m_bytes;
    QSemaphore m_updating{1};
    // Held while the editor's byte order is taken over, so it is not sent back.
    QSemaphore m_stateGuard{1};

    TreeWidget* m_tree = nullptr;
    QMenu* m_customize = nullptr;
    QMenu* m_fieldsMenu = nullptr;
    QMap<quint32, QAction*> m_fieldActions;
    QAction* m_showAll = nullptr;
    QAction* m_service = nullptr;
    QAction* m_formats[3] = {};
    QAction* m_useLocaleAction = nullptr;
    QAction* m_bigEndianAction = nullptr;
    QAction* m_copyValue = nullptr;
    QAction* m_copyField = nullptr;
    QAction* m_copyAll = nullptr;
    bool m_toolBarFilled = false;
};

}
