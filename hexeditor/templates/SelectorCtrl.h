#pragma once

// The template picker of the templates dock: a combo box that shows the
// chosen template and opens a grouped tree of the whole catalogue. It makes
// one model of every template for its storage and owns them.

#include "Catalogue.h"
#include "TemplateTypes.h"

#include <QComboBox>
#include <QHash>
#include <QList>
#include <QTreeWidget>
#include <QVariantList>

namespace HexEditor {

class Storage;

namespace Templates {

class Model;

class SelectorTreeCtrl : public QTreeWidget {
    Q_OBJECT
public:
    explicit SelectorTreeCtrl(QWidget* parent = nullptr);

protected:
    // A press outside the rows (delivered to the popup itself) closes it.
    bool eventFilter(QObject* watched, QEvent* event) override;
};

class SelectorCtrl : public QComboBox {
    Q_OBJECT
public:
    struct Template {
        Template();
        Template(Type type, const QString& title, Model* model);
        Type type;
        QString title;
        Model* model; // owned by the selector
    };

    // Without a storage the catalogue holds "No template" alone. The groups
    // are the program's catalogue unless a test gives its own.
    explicit SelectorCtrl(Storage* storage, QWidget* parent = nullptr,
                          const QVector<CatalogueGroup>& groups = catalogue());

    // Chooses the entry of a type; a type not in the catalogue is ignored.
    void selectTemplate(int type);
    // Every entry in catalogue order, "No template" first.
    QList<Template> templates() const;
    SelectorTreeCtrl* tree() const { return m_tree; }

    void showPopup() override;

signals:
    void templateSelected(HexEditor::Templates::SelectorCtrl::Template item);
    void templateModified(const QVariantList& changes);
    void editRefused(const QString& reason);

private slots:
    void onCurrentItemChanged(QTreeWidgetItem* current);

private:
    void buildCatalogue(Storage* storage, const QVector<CatalogueGroup>& groups);
    void addEntry(QTreeWidgetItem* group, Type type, Model* model);
    void showChoice(const Template& entry);

    SelectorTreeCtrl* m_tree = nullptr;
    QHash<QTreeWidgetItem*, Template> m_entries;
    QList<QTreeWidgetItem*> m_order;
};

} // namespace Templates
} // namespace HexEditor

Q_DECLARE_METATYPE(HexEditor::Templates::SelectorCtrl::Template)
