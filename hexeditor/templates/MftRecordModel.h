#pragma once

// One NTFS file record ("FILE") as a template: its header and update
// sequence, then each attribute with its header and either its run list or
// its resident value, checked as it is walked. The record is shown as the
// file system reads it, with the saved words of the update sequence back at
// the end of every 512-byte stride; an edit there therefore also writes the
// update sequence array and puts the sequence number back at the stride end.

#include "Model.h"

namespace HexEditor {
namespace Templates {

class MftRecordModel : public Model {
    Q_OBJECT
public:
    explicit MftRecordModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    void rebuild() override;
    QVariantList dependentChanges(int offset, int size) override;

private:
    bool readRecord();
    void buildTree(Node* root);
    bool buildAttribute(Node* root, int at, quint32 recordEnd);
    void addRunList(Node* attribute, int at, quint32 length, quint32 runsOffset, quint32 type);
    void linkCluster(Node* node, qint64 cluster);
};

// The name of an attribute type: "$DATA" for 0x80, "$F0" for an unknown 0xF0.
QString attributeTypeName(quint32 type);

} // namespace Templates
} // namespace HexEditor
