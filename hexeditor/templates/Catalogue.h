#pragma once

// The templates the selector offers, in its groups and order. A model class
// joins by naming its factory at its place here; an entry without a factory
// (its class not written yet) is left out of the selector.

#include "TemplateTypes.h"

#include <QObject>
#include <QVector>

namespace HexEditor {

class Storage;

namespace Templates {

class Model;

using ModelFactory = Model* (*)(Storage* storage, QObject* parent);

template <class ModelClass>
Model* createModel(Storage* storage, QObject* parent)
{
    return new ModelClass(storage, parent);
}

struct CatalogueEntry {
    Type type;
    ModelFactory create; // null: not available
};

struct CatalogueGroup {
    const char* title; // untranslated; shown through catalogueGroupTitle()
    QVector<CatalogueEntry> entries;
};

// The program's catalogue: thirteen groups under the top-level "No template".
const QVector<CatalogueGroup>& catalogue();
QString catalogueGroupTitle(const char* title);

} // namespace Templates
} // namespace HexEditor
