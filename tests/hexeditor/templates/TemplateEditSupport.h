#pragma once

// Shared by the template tests that save edits: a change list saved the way
// the editor does it, the steps that undo it, a field edit through the model,
// and a byte comparison of two files.

#include "Storage.h"
#include "templates/Model.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QList>
#include <QPair>
#include <QSignalSpy>
#include <QVariantList>

namespace TemplateTests {

// Saves a change list as the editor does (pending edits, then commit) and
// returns what undoes it, last change first.
inline QList<QPair<quint64, QByteArray>> save(HexEditor::Storage& storage, const QVariantList& changes)
{
    QList<QPair<quint64, QByteArray>> undo;
    for (int i = 0; i + 1 < changes.size(); i += 2) {
        const quint64 offset = changes[i].toULongLong();
        const QByteArray bytes = changes[i + 1].toByteArray();
        undo.prepend({offset, storage.read(DiskArea(offset, quint64(bytes.size())), true)});
        storage.write(offset, bytes, true);
    }
    EXPECT_TRUE(storage.commit());
    return undo;
}

inline void undo(HexEditor::Storage& storage, const QList<QPair<quint64, QByteArray>>& steps)
{
    for (const auto& step : steps)
        storage.write(step.first, step.second, true);
    EXPECT_TRUE(storage.commit());
}

// Edits the Value cell of row with bytes; the change list it sent.
inline QVariantList edit(HexEditor::Templates::Model& model, const QModelIndex& row, const QByteArray& bytes,
                         int column = HexEditor::Templates::Model::ValueColumn)
{
    QSignalSpy modified(&model, &HexEditor::Templates::Model::templateModified);
    model.setEditable(true);
    if (!model.setData(row.sibling(row.row(), column), bytes))
        return QVariantList();
    return modified.isEmpty() ? QVariantList() : modified.first().first().toList();
}

inline bool sameFiles(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    return fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly) && fa.readAll() == fb.readAll();
}

} // namespace TemplateTests
