#pragma once

// A FAT directory entry as a template: one 32-byte entry, or a whole
// long-name set (its long-name entries and the short entry after them) when
// the position holds the set's first entry. On a volume, the short entry's
// first cluster leads to the file's data.

#include "Model.h"

namespace HexEditor {
namespace Templates {

class FatDirEntryModel : public Model {
    Q_OBJECT
public:
    explicit FatDirEntryModel(Storage* storage, QObject* parent = nullptr);

    bool isTemplate() const override { return true; }
    void rebuild() override;

    // The name parts the entry groups are called after.
    static bool isLongNameEntry(const QByteArray& record, int at);
    static QString longNamePart(const QByteArray& record, int at);
    static QString shortName(const QByteArray& record, int at);

private:
    void addLongEntry(Node* root, int at);
    void addShortEntry(Node* root, int at);
    quint64 dataOffset(quint32 cluster) const;
};

} // namespace Templates
} // namespace HexEditor
