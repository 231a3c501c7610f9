#pragma once

// A small template of the tests' own over a 32-byte record, written the way
// every template is: a constant row table, built by rebuild() after the
// common record read, with one link and one decoded row filled in from the
// bytes.

#include "templates/Model.h"
#include "templates/RowTable.h"

#include "ByteFields.h"

namespace TestTemplates {

using namespace HexEditor::Templates;

enum Row { Signature, Header, Version, Flags, ReadOnly, Dirty, Count, Created, Name, Notes, Kind, Described, Next };

constexpr FieldRow kRows[] = {
    {"Signature", -1, 0, 4, HexBytes},
    {"Header", -1, 4, 12, Group},
    {"Version", Header, 4, 2, UInt16},
    {"Flags", Header, 6, 2, Hex16},
    {"Read only", Flags, 6, 9, BitFlag},
    {"Dirty", Flags, 6, 3, BitFlag},
    {"Count", Header, 8, 1, UInt8},
    {"Created", Header, 12, 4, UnixTime},
    {"Name", -1, 16, 8, AnsiText},
    {"Notes", -1, 0, 0, Heading},
    {"Kind", -1, 11, 2, UInt16},
    {"Kind name", -1, 11, 2, Decoded},
    {"Next", -1, 28, 4, UInt32},
};

class TestModel : public Model {
public:
    TestModel(HexEditor::Storage* storage, QObject* parent, Type type = Mbr, bool copy = false,
              bool bigEndian = false)
        : Model(storage, parent)
    {
        setType(type);
        setRecordSize(32);
        setBigEndian(bigEndian);
        if (copy)
            addCopyColumn();
    }

    bool isTemplate() const override { return true; }

    void rebuild() override
    {
        ++rebuilds;
        if (!readRecords())
            return;
        Node* root = new Node;
        const QVector<Node*> nodes = addRows(root, kRows);
        // The link follows the field's own value: sector numbers to bytes.
        Node* next = nodes[Next];
        quint64 sector = 0;
        next->isLink = true;
        next->linkTemplate = Mbr;
        next->linkOffset = HexEditor::ByteFields::read(primaryRecord(), 28, 4, isBigEndian(), &sector) ? sector * 512 : 0;
        nodes[Described]->description = primaryRecord().isEmpty() ? QString() : QStringLiteral("kind %1").arg(quint8(primaryRecord().at(11)));
        addExpandedRow(1); // the header group, second under the root
        setRoot(root);
    }

    int rebuilds = 0;
};

}
